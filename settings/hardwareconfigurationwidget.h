#pragma once
// The station's hardware as delivered: the name/value lines of conf.txt, with the number of cameras
// in use filled in at each showing.
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;

class HardwareConfigurationWidget : public QWidget {
    Q_OBJECT
public:
    explicit HardwareConfigurationWidget(QWidget* parent);

    // (name, value) pairs of "conf.txt" in file order: lines split at tabs, '_' shown as a blank,
    // a line without a tab a heading with an empty value; empty lines skipped. Missing file: none.
    static void readConf(QList<QPair<QString, QString>>& list, const QString& file = QStringLiteral("conf.txt"));

    QLabel* cameraCountLabel() const { return count_; }
    // The settings window shown again on Confirm (null: none).
    void setSettingsWindow(QWidget* window) { settingsWindow_ = window; }

public slots:
    void slotConfirm();

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QPointer<QWidget> settingsWindow_;
    QLabel* count_ = nullptr;
};

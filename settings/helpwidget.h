#pragma once
// The operator manual as full-screen page pictures, with previous, next, alarm page and return.
#include <QPixmap>
#include <QVector>
#include <QWidget>

class ColorButton;

// The page shown; shared by every help screen and kept while it is hidden.
extern int helpPageIndex;

class HelpWidget : public QWidget {
    Q_OBJECT
public:
    explicit HelpWidget(QWidget* parent);

    int pageCount() const { return pages_.size(); }
    // The folder the pages come from: "./help/" in Simplified Chinese, "./help-en/" otherwise.
    static QString pageFolder();

public slots:
    void SlotLast();
    void SlotNext();
    void SlotAlarm();
    void SlotReturn();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QVector<QPixmap> pages_;
};

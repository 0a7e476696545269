#pragma once
// The network dialog of the settings screen: the machine's cards as rows with a live link bar
// (editing one rewrites the card files and lets the card script apply them), the switches and
// addresses of the link to the local agent (kept in ./cnt_net/config.json, which the agent also
// reads), the agent link state once a second, and a ping test.
#include "remote/network_carditem.h"
#include "widgets/dialogframe.h"

#include <QJsonObject>
#include <QMap>

class CheckBox;
class Edit;
class EditIP;
class QIODevice;
class QLabel;
class QPushButton;
class QTimer;
class TextShowWidget;

class NetworkSettingDialog : public CComp_DialogFrame {
    Q_OBJECT
public:
    explicit NetworkSettingDialog(QWidget* parent = nullptr);
    ~NetworkSettingDialog() override;

    // The agent configuration file, relative to the working directory.
    static QString configPath();  // "./cnt_net/config.json"
    // The object of the configuration file; false (and an empty object) when it cannot be read
    // or is not a JSON object.
    static bool readConfig(QJsonObject* out);
    // Merges the five fields into `base` and adds the two directories only when missing.
    static QJsonObject mergedConfig(QJsonObject base, bool worknetfunc, bool workvideo, const QString& devicename,
                                    const QString& serveraddr, const QString& serverport);

    void loadAgentConfig();
    void runPing();
    void readPing();
    void stopPing();

    const QMap<QString, Network_CardItem*>& cardRows() const { return rows_; }
    QLabel* stateLabel() const { return state_; }
    CheckBox* netBox() const { return netBox_; }
    CheckBox* videoBox() const { return videoBox_; }
    Edit* deviceEdit() const { return device_; }
    Edit* portEdit() const { return port_; }
    EditIP* serverEdit() const { return server_; }
    Edit* pingTarget() const { return pingTarget_; }
    QPushButton* pingButton() const { return pingButton_; }
    QPushButton* applyButton() const { return apply_; }
    TextShowWidget* pingPanel() const { return pingPanel_; }
    QTimer* pingTimer() const { return pingTimer_; }

    QString devicename;
    QString serveraddr;
    QString serverport = QStringLiteral("10432");
    bool worknetfunc = false;
    bool workvideo = false;

public slots:
    void slotTimeout_ChKState();
    void slotTimeout_VYXState();
    void slotUpdateAll();
    void slotUpdateVYX();

private:
    QWidget* buildCardList(bool narrow);
    QLayout* buildAgentColumn();

    QMap<QString, Network_CardItem*> rows_;
    QTimer* cardTimer_;
    QTimer* stateTimer_;
    QTimer* pingTimer_ = nullptr;
    QLabel* state_ = nullptr;
    QPushButton* apply_ = nullptr;
    CheckBox* netBox_ = nullptr;
    CheckBox* videoBox_ = nullptr;
    Edit* device_ = nullptr;
    Edit* port_ = nullptr;
    EditIP* server_ = nullptr;
    TextShowWidget* pingPanel_ = nullptr;
    QIODevice* ping_ = nullptr;
    Edit* pingTarget_ = nullptr;
    QPushButton* pingButton_ = nullptr;
};

/*
 * Builds the network dialog and moves its values between the widgets, the files behind them and
 * the running helpers. Card rows are made from the records of the shared NetworkManager; an edit
 * in one row sends all rows back to the card files and reloads them. The agent settings go from
 * the configuration file into the dialog's fields, from there into the widgets, and back again on
 * apply, which also starts the agent. Two one-second timers copy link rates and the agent state to
 * the screen, and a faster one collects ping output. In both halves loading comes before building,
 * because the builders read what the loaders left.
 */
#include "remote/networksettingdialog.h"

#include "app/languagetable.h"
#include "platform/shellrunner.h"
#include "platform/tavv.h"
#include "remote/kdz_netmn.h"
#include "widgets/edit.h"
#include "widgets/kitstyle.h"
#include "widgets/valuewidgets.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QScrollBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Each row of the table is four neighbouring entries and languageIndex picks one: row 328 with
// index 1 is entry 328 * 4 + 1 = 1313.
QString text(int row) { return LanguageTable[row * 4 + languageIndex]; }

QLabel* caption(const QString& t, QWidget* parent)
{
    auto* l = new QLabel(t, parent);
    l->setStyleSheet(QStringLiteral("QLabel{color:white;font-size:28px;border:none;}"));
    return l;
}

Edit* textEdit(int maxWidth, const QString& value, QWidget* parent)
{
    auto* e = new Edit(6, parent, 1);
    e->setMaximumWidth(maxWidth);
    e->setText(value);
    return e;
}

// The smallest height of a control a finger must hit.
constexpr int kFingerHeight = 44;

// Pairs a link state with the LanguageTable row that words it. The table lists negative states;
// slotTimeout_VYXState gives zero and above one shared text.
struct StateText {
    int state;
    int row;
};
// -1 networking off, -2 no live link to the agent, -3 agent without server, -4 not registered.
const StateText kStateRows[] = {{-1, 605}, {-2, 603}, {-3, 604}, {-4, 606}};
}

// The order of the steps matters: the cards are loaded before buildCardList reads them, the
// configuration before buildAgentColumn fills its widgets from the fields, and stateTimer_ starts
// after state_ exists, because its slot writes to that label.
NetworkSettingDialog::NetworkSettingDialog(QWidget* parent) : CComp_DialogFrame(text(328), parent)
{
    // Centred on the screen; a screen smaller than the dialog gets all of itself instead.
    const int w = gShowW > 0 ? qMin(1280, gShowW) : 1280;
    const int h = gShowH > 0 ? qMin(960, gShowH) : 960;
    // A 1920 x 1080 screen gives 1280 x 960 at (320, 60); a 1024 x 768 one is covered whole from
    // (0, 0). With gShowW at 0 the width is 1280 and the left edge would be 0 - 640, which qMax
    // lifts to 0.
    setGeometry(qMax(0, gShowW / 2 - w / 2), qMax(0, gShowH / 2 - h / 2), w, h);

    auto* cancel = new QPushButton(text(124), this);
    cancel->setObjectName(QStringLiteral("btncancel"));
    sizeTitleButton(cancel);
    cancel->setStyleSheet(QStringLiteral("outline:0px;border:none;font-size:32px;color:white;background-color:#E91E63;"));
    // Connected to pressed, not clicked, so the dialog closes on touch without waiting for the
    // finger to lift.
    connect(cancel, &QPushButton::pressed, this, &QDialog::reject);
    insertWidget(cancel);

    // A screen narrower than the dialog (1024 x 768) cannot hold the card list beside the agent
    // settings: the agent settings come first and the card rows below them, whole, scrolled
    // upwards by a bar a finger can take.
    const bool narrow = w < 1280;
    // The casts give both branches the same type; the conditional operator cannot combine the two
    // layout pointer types by itself.
    QBoxLayout* layout = narrow ? static_cast<QBoxLayout*>(new QVBoxLayout(contentWidget()))
                                : static_cast<QBoxLayout*>(new QHBoxLayout(contentWidget()));
    layout->setSpacing(narrow ? 10 : 100);
    layout->setContentsMargins(8, narrow ? 10 : 20, 8, 0);

    NetworkManager* manager = NetworkManager::instance();
    manager->loadNetcards(false);
    // The period is tied to NetworkManager::kMeasureSeconds: byte counters are read every fifth
    // tick, and 5 * 500 ms is its 2.5 s. Change one and the other has to follow.
    manager->setMonitoring(true, 500);
    // Built once and placed later: left of the agent column on a wide screen, under it on a narrow
    // one.
    QWidget* cardList = buildCardList(narrow);
    if (!narrow) layout->addWidget(cardList, 1);

    cardTimer_ = new QTimer(this);
    connect(cardTimer_, &QTimer::timeout, this, &NetworkSettingDialog::slotTimeout_ChKState);
    cardTimer_->start(1000);

    // Has to run before buildAgentColumn, which copies the fields into the widgets while creating
    // them.
    loadAgentConfig();
    layout->addLayout(buildAgentColumn());
    if (narrow) layout->addWidget(cardList, 1);

    stateTimer_ = new QTimer(this);
    connect(stateTimer_, &QTimer::timeout, this, &NetworkSettingDialog::slotTimeout_VYXState);
    stateTimer_->start(1000);

    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    dialogStyle(this, QString());
}

NetworkSettingDialog::~NetworkSettingDialog()
{
    cardTimer_->stop();
    stateTimer_->stop();
    // The manager is shared and outlives the dialog, so its measuring has to be switched off here;
    // the two timers above would die with the dialog as its children anyway.
    NetworkManager::instance()->setMonitoring(false, 500);
}

QWidget* NetworkSettingDialog::buildCardList(bool narrow)
{
    auto* area = new QScrollArea(contentWidget());
    area->setMinimumWidth(narrow ? 0 : 700);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setStyleSheet(C_Type_COM::scrollAreaStyle());
    // A bar wide enough for a finger.
    if (narrow) area->verticalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar:vertical{width:44px;}"));
    auto* list = new QWidget(area);
    auto* column = new QVBoxLayout(list);
    column->setSpacing(10);
    int total = 0;
    // The map is sorted by interface name and holds each name once, so the rows appear in that
    // order and rows_ gets one entry per card.
    const QMap<QString, NetCardInfo> cards = NetworkManager::instance()->setCardsFromJson();
    for (auto it = cards.cbegin(); it != cards.cend(); ++it) {
        // Created without a parent: addWidget hands the row to `list`, which then owns it. rows_
        // only points at it and must not delete it.
        auto* row = new Network_CardItem(it.value(), nullptr);
        connect(row, &Network_CardItem::sigUpdateAll, this, &NetworkSettingDialog::slotUpdateAll);
        column->addWidget(row);
        // The 10 matches the column spacing, so three rows with a minimum height of 150 make a
        // list 480 high.
        total += row->minimumHeight() + 10;
        rows_.insert(it.key(), row);
    }
    column->addStretch();
    // A scroll area leaves its content's size alone by default, so the list is given the summed
    // height; that is what makes the bar appear when the rows do not fit.
    list->setFixedSize(800, total);
    area->setWidget(list);
    return area;
}

// The returned layout has no parent until the constructor adds it to the main layout. The widgets
// belong to `box` from the start, and server_ must exist before the ping target, which copies its
// text.
QLayout* NetworkSettingDialog::buildAgentColumn()
{
    QWidget* box = contentWidget();
    auto* column = new QVBoxLayout;
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    state_ = new QLabel(box);
    state_->setObjectName(QStringLiteral("lab_showstate"));
    state_->setStyleSheet(QStringLiteral("QLabel{outline:0px;border:none;font-size:20px;color:lightblue;}"));
    apply_ = new QPushButton(box);
    apply_->setObjectName(QStringLiteral("btnapply"));
    apply_->setIcon(QIcon(QStringLiteral("./images/Rotate.png")));
    apply_->setFixedSize(100, 50);
    apply_->setIconSize(QSize(60, 40));
    apply_->setStyleSheet(QStringLiteral(
        "QPushButton{outline:0px;border:none;font-size:32px;color:white;background-color:rgb(110,110,110)}"
        "QPushButton:pressed{color:#ffffff;background:#f1c232;}"));
    connect(apply_, &QPushButton::clicked, this, &NetworkSettingDialog::slotUpdateVYX);
    top->addWidget(state_);
    top->addWidget(apply_);
    column->addLayout(top);

    netBox_ = new CheckBox(box, text(598));
    netBox_->setChecked(worknetfunc);
    videoBox_ = new CheckBox(box, text(599));
    videoBox_->setChecked(workvideo);
    for (CheckBox* b : {netBox_, videoBox_}) b->setMinimumHeight(kFingerHeight);
    column->addWidget(netBox_);
    column->addWidget(videoBox_);

    auto* deviceRow = new QHBoxLayout;
    device_ = textEdit(200, devicename, box);
    device_->setFixedHeight(kFingerHeight);
    deviceRow->addWidget(caption(text(600), box));
    deviceRow->addWidget(device_);
    column->addLayout(deviceRow);

    auto* portRow = new QHBoxLayout;
    port_ = textEdit(100, serverport, box);
    port_->setFixedHeight(kFingerHeight);
    portRow->addWidget(caption(text(601), box));
    portRow->addWidget(port_);
    column->addLayout(portRow);

    server_ = new EditIP(text(602), box);
    server_->setText(serveraddr);
    column->addWidget(server_);

    // The ping test: its panel lies over the dialog, below the Ping button.
    pingPanel_ = new TextShowWidget(box);
    // The panel is in no layout; it stays hidden until runPing places and shows it.
    pingPanel_->hide();
    pingTarget_ = textEdit(200, server_->text(), box);
    pingTarget_->setFixedSize(400, 50);
    // The ping target starts as the server address and follows it: the next change in the address
    // box replaces whatever was typed here.
    connect(server_, &EditIP::textchange, pingTarget_, &QLineEdit::setText);
    // Created idle. runPing starts it and stopPing stops it, so nothing is polled while no ping
    // has been asked for.
    pingTimer_ = new QTimer(this);
    connect(pingTimer_, &QTimer::timeout, this, &NetworkSettingDialog::readPing);
    // Hiding the panel is what ends a ping from the operator's side.
    connect(pingPanel_, &TextShowWidget::sigHideWidget, this, &NetworkSettingDialog::stopPing);
    pingButton_ = new QPushButton(tr("Ping"), box);
    pingButton_->setObjectName(QStringLiteral("btnping"));
    pingButton_->setFixedSize(150, 50);
    pingButton_->setStyleSheet(
        QStringLiteral("outline:0px;border:none;font-size:32px;color:white;background-color:#00BCD4;"));
    connect(pingButton_, &QPushButton::clicked, this, &NetworkSettingDialog::runPing);
    auto* pingRow = new QHBoxLayout;
    pingRow->addWidget(pingButton_);
    pingRow->addWidget(pingTarget_);
    column->addLayout(pingRow);
    // Packed to the top, so that the ping panel opens inside the dialog.
    column->addStretch();
    return column;
}

QString NetworkSettingDialog::configPath() { return QStringLiteral("./cnt_net/config.json"); }

// The output is emptied before the file is opened, so a caller may ignore the result and go on
// with an empty object, as slotUpdateVYX does.
bool NetworkSettingDialog::readConfig(QJsonObject* out)
{
    *out = QJsonObject();
    QFile f(configPath());
    if (!f.open(QIODevice::ReadOnly)) return false;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    // Valid JSON is not enough: a file whose top level is an array is refused too.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    *out = doc.object();
    return true;
}

// Each key is taken by itself, and only when its value has the expected type; otherwise the field
// keeps what it had. A "serverport" stored as the number 10432 is not a string, so it is passed
// over and the field stays as it was.
void NetworkSettingDialog::loadAgentConfig()
{
    QJsonObject o;
    if (!readConfig(&o)) return;
    const auto str = [&o](const char* key, QString* field) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isString()) *field = v.toString();
    };
    const auto flag = [&o](const char* key, bool* field) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isBool()) *field = v.toBool();
    };
    str("devicename", &devicename);
    str("serveraddr", &serveraddr);
    str("serverport", &serverport);
    flag("device_worknetfunc", &worknetfunc);
    flag("device_workvideo", &workvideo);
}

// Takes the object by value and changes only that copy. Keys it does not know stay in the result,
// so settings the dialog never shows survive a save.
QJsonObject NetworkSettingDialog::mergedConfig(QJsonObject o, bool netfunc, bool video, const QString& name,
                                               const QString& addr, const QString& port)
{
    o.insert(QStringLiteral("device_worknetfunc"), netfunc);
    o.insert(QStringLiteral("device_workvideo"), video);
    o.insert(QStringLiteral("devicename"), name);
    o.insert(QStringLiteral("serveraddr"), addr);
    o.insert(QStringLiteral("serverport"), port);
    // Presence alone decides: a directory key that exists with an empty value is kept, not
    // replaced.
    if (!o.contains(QStringLiteral("videoapp_dir")))
        o.insert(QStringLiteral("videoapp_dir"), QStringLiteral("/root/bin-AOI/cnt_net/"));
    if (!o.contains(QStringLiteral("workspace")))
        o.insert(QStringLiteral("workspace"), QStringLiteral("/root/bin-AOI/cnt_net/workspace/"));
    return o;
}

// Both address checks return before a field, the file or the agent is touched, so a refused
// address leaves everything as it was. After them the order is fields, file, agent: the agent
// reads the file, so it must be complete before startAgent.
void NetworkSettingDialog::slotUpdateVYX()
{
    if (badAddressOctet(server_) >= 0) {
        showBadAddress(text(602), typedAddress(server_));
        return;
    }
    // The address box reads an empty octet as 0: "192.168.1." would be saved as 192.168.1.0.
    if (partlyTyped(server_)) {
        showAddressProblem(625, text(602), typedAddress(server_));
        return;
    }
    worknetfunc = netBox_->isChecked();
    workvideo = videoBox_->isChecked();
    devicename = device_->text();
    // The address box reads "0.0.0.0" when nothing was typed in it: an address nobody entered is
    // stored as none, as the factory file has it, not as an address the agent would try.
    bool entered = false;
    for (int i = 0; i < 4; ++i) entered = entered || !server_->octet(i)->text().isEmpty();
    serveraddr = entered ? server_->text() : QString();
    serverport = port_->text();

    // With no readable file the base stays empty, and the new file then holds just the seven keys
    // mergedConfig puts in.
    QJsonObject base;
    readConfig(&base);
    // The agent reads this file too: it gets the whole new file or the old one, never half.
    QSaveFile f(configPath());
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(mergedConfig(base, worknetfunc, workvideo, devicename, serveraddr, serverport))
                    .toJson(QJsonDocument::Indented));
        // QSaveFile remembers a failed write and makes commit fail, so this one test covers both
        // steps.
        if (!f.commit()) qWarning() << "could not write" << configPath();
    } else {
        qWarning() << "could not open" << configPath();
    }
    KDZ_NETMN* agent = KDZ_NETMN::instance();
    agent->setFlags(worknetfunc, workvideo);
    agent->startAgent();
}

// The placeholder text is set first and replaced only when a row is found. State 2 gives row 607,
// state -2 gives row 603, and a negative state missing from kStateRows leaves the placeholder.
void NetworkSettingDialog::slotTimeout_VYXState()
{
    state_->setText(QStringLiteral("Unknow"));
    const int state = KDZ_NETMN::instance()->linkState();
    // Row 0 stands for "no text found"; it works as a marker because none of the rows used here is
    // 0.
    int row = state >= 0 ? 607 : 0;
    for (const StateText& s : kStateRows)
        if (s.state == state) row = s.row;
    if (row) state_->setText(text(row));
}

void NetworkSettingDialog::slotTimeout_ChKState()
{
    // Works on its own copy of the map, so the loop does not depend on the manager's map staying
    // unchanged.
    const QMap<QString, CardLinkState> states = NetworkManager::instance()->linkStates;
    for (auto it = states.cbegin(); it != states.cend(); ++it) {
        // value() yields a null pointer for an interface without a row, for example one measured
        // but not described in the card files.
        Network_CardItem* row = rows_.value(it.key());
        if (!row) continue;
        row->setLinkActive(it.value().active);
        row->setRateText(it.value().rateText);
    }
}

// One edited row causes both files to be rewritten from all rows, because writeCardFile replaces
// the whole card list: writing just the changed card would remove the others.
void NetworkSettingDialog::slotUpdateAll()
{
    NetworkManager* manager = NetworkManager::instance();
    QJsonArray wired;
    QJsonArray wifi;
    for (Network_CardItem* row : rows_) {
        const QJsonObject o = manager->cardToJson(row->card());
        (row->card().iswifi ? wifi : wired).append(o);
    }
    if (!NetworkManager::writeCardFile(NetworkManager::wiredFile(), wired))
        qWarning() << "could not write" << NetworkManager::wiredFile();
    if (!NetworkManager::writeCardFile(NetworkManager::wifiFile(), wifi))
        qWarning() << "could not write" << NetworkManager::wifiFile();
    // Forced, because the constructor has already loaded the cards and the rows must now show what
    // came back after the write.
    manager->loadNetcards(true);
    const QMap<QString, NetCardInfo> cards = manager->setCardsFromJson();
    for (auto it = rows_.cbegin(); it != rows_.cend(); ++it)
        if (cards.contains(it.key())) it.value()->reload_information(cards.value(it.key()));
    update();
}

// May be called while a ping is running: the old reader is deleted, the text cleared and the timer
// restarted, so output of two targets does not mix.
void NetworkSettingDialog::runPing()
{
    // Button and panel share the parent widget, so the button's position can be used directly: a
    // button at y = 400, 50 high, puts the panel at 520.
    pingPanel_->move(pingButton_->x(), pingButton_->y() + pingButton_->height() + 70);
    pingPanel_->show();
    pingPanel_->raise();
    pingPanel_->browser()->clear();
    delete ping_;  // ends a ping still running
    // The target is typed by the operator: one quoted word after "--", never options or syntax.
    ping_ = ShellRunner::instance().startReading(QStringLiteral("ping -- ") + shellQuote(pingTarget_->text()), this);
    pingTimer_->start(100);
}

// Called every 100 ms; takes whatever has arrived since the last call and returns at once when
// there is no reader or nothing to read.
void NetworkSettingDialog::readPing()
{
    if (!ping_ || ping_->atEnd()) return;
    QByteArray out = ping_->readAll();
    const int nul = out.indexOf('\0');
    // Text behind a zero byte is cut off before the conversion.
    if (nul >= 0) out.truncate(nul);
    out.chop(1);
    pingPanel_->browser()->append(QString::fromLocal8Bit(out));
}

// Started without a count, ping runs until it is ended, so the reader is deleted here and not left
// to finish.
void NetworkSettingDialog::stopPing()
{
    delete ping_;
    // Deleting alone would leave a dangling pointer for the check in readPing and for the delete
    // in runPing.
    ping_ = nullptr;
    pingTimer_->stop();
    pingPanel_->browser()->clear();
}

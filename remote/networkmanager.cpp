#include "remote/networkmanager.h"

#include "platform/overrides.h"
#include "platform/shellrunner.h"
#include "widgets/dialogframe.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>

namespace {
const QString kNoCards = QStringLiteral("无法找到网卡信息 请联系开发人员!!");
const QString kNicsChanged = QStringLiteral("Warning: Number of nics Changed");

QByteArray readWhole(const QString& path, bool* opened = nullptr)
{
    QFile f(path);
    const bool ok = f.open(QIODevice::ReadOnly);
    if (opened) *opened = ok;
    return ok ? f.readAll() : QByteArray();
}

// Takes the present cards of one file's "netcard_info" into `into`; each present name is used
// up once, so a second card of the same name is dropped. False when an object was skipped.
bool takePresent(const QJsonArray& list, QStringList* present, QJsonArray* into)
{
    bool all = true;
    for (const QJsonValue& v : list) {
        const QString name = v.toObject().value(QStringLiteral("name")).toString();
        if (present->contains(name)) {
            into->append(v);
            present->removeOne(name);
        } else {
            all = false;
        }
    }
    return all;
}

void takeString(const QJsonObject& o, const char* key, QString* field)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString()) *field = v.toString();
}

void takeBool(const QJsonObject& o, const char* key, bool* field)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isBool()) *field = v.toBool();
}
}

NetworkManager* NetworkManager::instance()
{
    static NetworkManager* const manager = new NetworkManager;
    return manager;
}

NetworkManager::NetworkManager(QObject* parent) : QObject(parent) { loadNetcards(false); }

QString NetworkManager::wiredFile() { return QDir(overrides::netplanDir()).filePath(QStringLiteral("netplan_prejson.txt")); }
QString NetworkManager::wifiFile() { return QDir(overrides::netplanDir()).filePath(QStringLiteral("wifi_prejson.txt")); }
QString NetworkManager::scriptCommand() { return QStringLiteral("python3 ") + shellQuote(overrides::netcardScript()); }

void NetworkManager::runBehindWait(const std::function<void()>& job)
{
    CComp_DiaWait wait(job, nullptr);
    wait.exec();
}

void NetworkManager::runNetcardScript()
{
    // Its exit status says nothing we could use: the card files it leaves are the answer.
    ShellRunner::instance().run(scriptCommand());
}

bool NetworkManager::loadNetcards(bool force)
{
    lastError.clear();
    if (!QFile::exists(wiredFile()) || force) runBehindWait([this] { runNetcardScript(); });
    if (!QFile::exists(wiredFile())) {
        lastError = kNoCards;
        return false;
    }
    const QByteArray wired = readWhole(wiredFile());
    QStringList present = presentInterfaces(readWhole(overrides::procNetDev()));

    cards = QJsonArray();
    const QJsonValue list = QJsonDocument::fromJson(wired).object().value(QStringLiteral("netcard_info"));
    if (list.isArray() && !takePresent(list.toArray(), &present, &cards)) lastError = kNicsChanged;
    if (cards.isEmpty()) {
        // The script reads this report on its next run; without cards it must start afresh.
        QFile::remove(overrides::netcardReport());
        lastError = kNoCards;
        return false;
    }
    QJsonParseError error{};
    const QJsonDocument wifi = QJsonDocument::fromJson(readWhole(wifiFile()), &error);
    const QJsonValue wifiList = wifi.object().value(QStringLiteral("netcard_info"));
    if (error.error == QJsonParseError::NoError && wifiList.isArray()) takePresent(wifiList.toArray(), &present, &cards);
    return true;
}

QStringList NetworkManager::presentInterfaces(const QByteArray& procNetDev)
{
    static const QRegularExpression pattern(QStringLiteral("\\s+(\\S+):\\s+"));
    QStringList names;
    auto it = pattern.globalMatch(QString::fromUtf8(procNetDev));
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        if (name != QLatin1String("lo")) names << name;
    }
    return names;
}

QMap<QString, NetCardInfo> NetworkManager::setCardsFromJson() const
{
    QMap<QString, NetCardInfo> map;
    for (const QJsonValue& v : cards) {
        const NetCardInfo card = cardFromJson(v.toObject());
        map.insert(card.name, card);
    }
    return map;
}

NetCardInfo NetworkManager::cardFromJson(const QJsonObject& o)
{
    NetCardInfo c;
    takeString(o, "mac", &c.mac);
    takeString(o, "name", &c.name);
    takeString(o, "address", &c.address);
    takeString(o, "netmask", &c.netmask);
    takeString(o, "gateway", &c.gateway);
    takeString(o, "dns", &c.dns);
    takeBool(o, "isdhcp", &c.isdhcp);
    takeString(o, "describe", &c.describe);
    takeString(o, "status", &c.status);
    takeBool(o, "iswifi", &c.iswifi);
    takeBool(o, "ispriority", &c.ispriority);
    const QJsonValue netplan = o.value(QStringLiteral("describe_netplan"));
    if (netplan.isString()) c.describe += QLatin1Char('(') + netplan.toString() + QLatin1Char(')');
    if (c.iswifi) {
        takeBool(o, "use", &c.use);
        takeString(o, "hotname", &c.hotname);
        takeString(o, "passwd", &c.passwd);
    }
    return c;
}

QJsonObject NetworkManager::cardToJson(const NetCardInfo& c) const
{
    QJsonObject o{
        {QStringLiteral("name"), c.name},
        {QStringLiteral("address"), c.address},
        {QStringLiteral("netmask"), c.netmask},
        {QStringLiteral("gateway"), c.gateway},
        {QStringLiteral("dns"), c.dns},
        {QStringLiteral("mac"), c.mac},
        {QStringLiteral("status"), c.status},
        {QStringLiteral("describe"), c.describe},
        {QStringLiteral("isdhcp"), c.isdhcp},
        {QStringLiteral("iswifi"), c.iswifi},
        {QStringLiteral("ispriority"), c.ispriority && c.name == priorityCard},
    };
    if (c.iswifi) {
        o.insert(QStringLiteral("use"), c.use);
        o.insert(QStringLiteral("hotname"), c.hotname);
        o.insert(QStringLiteral("passwd"), c.passwd);
    }
    return o;
}

bool NetworkManager::writeCardFile(const QString& path, const QJsonArray& list)
{
    // The script applies whatever it finds here: a half-written file must never be left for it.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
    f.write(QJsonDocument(QJsonObject{{QStringLiteral("netcard_info"), list}}).toJson(QJsonDocument::Indented));
    return f.commit();
}

void NetworkManager::setMonitoring(bool on, int periodMs)
{
    tick = 0;
    if (monitorTimer_) {
        monitorTimer_->deleteLater();
        monitorTimer_ = nullptr;
    }
    if (!on) return;
    monitorTimer_ = new QTimer(this);
    connect(monitorTimer_, &QTimer::timeout, this, &NetworkManager::refreshLinkStates);
    monitorTimer_->start(periodMs);
}

void NetworkManager::refreshLinkStates()
{
    // ifconfig answers in milliseconds; the bound keeps a stuck one from freezing the screen.
    QByteArray out;
    ShellRunner::instance().capture(QStringLiteral("timeout 0.2 ifconfig 2>&1"), &out);
    applyIfconfig(out);
    if (tick++ % 5 != 0) return;
    bool opened = false;
    const QByteArray dev = readWhole(overrides::procNetDev(), &opened);
    if (opened) applyNetDev(dev);
}

void NetworkManager::applyIfconfig(const QByteArray& text)
{
    // Only the first line of a block is matched: the rest of the block must not stop the match.
    static const QRegularExpression up(QStringLiteral("^(\\S+):\\s+flags=\\S+<UP,BROADCAST,\\S+>\\s+"));
    for (const QString& block : QString::fromLocal8Bit(text).split(QStringLiteral("\n\n"))) {
        const QRegularExpressionMatch m = up.match(block);
        if (!m.hasMatch()) continue;
        CardLinkState state = linkStates.value(m.captured(1));
        if (!block.contains(QLatin1String("RUNNING"))) state.active = false;
        linkStates.insert(m.captured(1), state);
    }
}

void NetworkManager::applyNetDev(const QByteArray& text)
{
    static const QRegularExpression line(QStringLiteral("^\\s*(\\S+):\\s+(\\d+)\\s+./*"));
    for (const QString& l : QString::fromLocal8Bit(text).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch()) continue;
        const QString name = m.captured(1);
        if (name == QLatin1String("lo") || !linkStates.contains(name)) continue;
        bool ok = false;
        const quint64 bytes = m.captured(2).toULongLong(&ok);
        if (!ok) continue;
        CardLinkState& s = linkStates[name];
        float rate = 0.0f;
        if (s.seeded) {
            // A counter that went backwards was reset (driver reload, 32-bit wrap): what it
            // counts now was received since then.
            const quint64 diff = bytes >= s.lastBytes ? bytes - s.lastBytes : bytes;
            rate = float(diff) / kMeasureSeconds;
        }
        s.seeded = true;
        s.lastBytes = s.currentBytes = bytes;
        s.active = rate != 0.0f;
        s.rateText = rateText(rate);
    }
}

QString NetworkManager::rateText(float rate)
{
    if (int(rate / 1048576.0f) > 0) return QString::number(rate / 1048576.0f, 'f', 2) + QStringLiteral("mb/s");
    if (int(rate / 1024.0f) <= 0) return QString::number(rate, 'f', 2) + QStringLiteral("b/s");
    return QString::number(rate / 1024.0f, 'f', 2) + QStringLiteral("kb/s");
}

QStringList NetworkManager::scanWifi(const QString& interface)
{
    essids.clear();
    wifiInterface = interface;
    if (interface.isEmpty()) return QStringList();
    runBehindWait([this] { scanWifiEssids(); });
    return essids;
}

void NetworkManager::scanWifiEssids()
{
    // The scan takes a few seconds; a card that never answers must not keep the wait dialog up.
    QByteArray out;
    ShellRunner::instance().capture(
        QStringLiteral("timeout 30 iwlist %1 scan 2>&1 | grep ESSID").arg(shellQuote(wifiInterface)), &out);
    essids = parseEssids(out);
}

QStringList NetworkManager::parseEssids(const QByteArray& output)
{
    static const QRegularExpression essid(QStringLiteral("\\s+ESSID:\"(.*)\""));
    const int nul = output.indexOf('\0');
    QStringList list;
    for (const QString& l : QString::fromUtf8(nul < 0 ? output : output.left(nul)).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = essid.match(l);
        if (!m.hasMatch()) continue;
        const QString name = m.captured(1);
        if (!name.isEmpty() && !list.contains(name)) list << name;
    }
    return list;
}

#include "remote/networkmanager.h"

#include "remote/netcardtext.h"

#include "platform/overrides.h"
#include "platform/shellrunner.h"
#include "widgets/dialogframe.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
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

QMap<QString, NetCardInfo> NetworkManager::setCardsFromJson() const
{
    QMap<QString, NetCardInfo> map;
    for (const QJsonValue& v : cards) {
        const NetCardInfo card = cardFromJson(v.toObject());
        map.insert(card.name, card);
    }
    return map;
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
        // Stopped now: its deletion waits for the event loop, and a tick due meanwhile would
        // measure once more after the caller switched the measuring off.
        monitorTimer_->stop();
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
    for (const IfconfigUp& up : parseIfconfigUp(text)) {
        CardLinkState state = linkStates.value(up.name);
        if (!up.running) state.active = false;
        linkStates.insert(up.name, state);
    }
}

void NetworkManager::applyNetDev(const QByteArray& text)
{
    for (const auto& counter : parseNetDevCounters(text)) {
        const QString& name = counter.first;
        const quint64 bytes = counter.second;
        if (name == QLatin1String("lo") || !linkStates.contains(name)) continue;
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

#include "remote/netcardtext.h"

#include "remote/networkmanager.h"

#include <QRegularExpression>

// What the station reads from outside about its network cards: the card objects of the card
// script, and the texts of ifconfig, /proc/net/dev and iwlist. Kept apart from the manager so
// that they can be tried on any input without a screen.

namespace {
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

QList<IfconfigUp> parseIfconfigUp(const QByteArray& text)
{
    // Only the first line of a block is matched: the rest of the block must not stop the match.
    static const QRegularExpression up(QStringLiteral("^(\\S+):\\s+flags=\\S+<UP,BROADCAST,\\S+>\\s+"));
    QList<IfconfigUp> list;
    for (const QString& block : QString::fromLocal8Bit(text).split(QStringLiteral("\n\n"))) {
        const QRegularExpressionMatch m = up.match(block);
        if (m.hasMatch()) list.append({m.captured(1), block.contains(QLatin1String("RUNNING"))});
    }
    return list;
}

QList<QPair<QString, quint64>> parseNetDevCounters(const QByteArray& text)
{
    static const QRegularExpression line(QStringLiteral("^\\s*(\\S+):\\s+(\\d+)\\s+./*"));
    QList<QPair<QString, quint64>> list;
    for (const QString& l : QString::fromLocal8Bit(text).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch()) continue;
        bool ok = false;
        const quint64 bytes = m.captured(2).toULongLong(&ok);
        if (ok) list.append({m.captured(1), bytes});
    }
    return list;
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

QString NetworkManager::rateText(float rate)
{
    // Compared as floats: a rate beyond the int range (a lying counter) must not be cast.
    if (rate / 1048576.0f >= 1.0f) return QString::number(rate / 1048576.0f, 'f', 2) + QStringLiteral("mb/s");
    if (rate / 1024.0f < 1.0f) return QString::number(rate, 'f', 2) + QStringLiteral("b/s");
    return QString::number(rate / 1024.0f, 'f', 2) + QStringLiteral("kb/s");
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

#include "remote/oru_protocol.h"

#include <QRegularExpression>
#include <QStringList>

#include <arpa/inet.h>
#include <cstring>

namespace {

QString dotted(const sockaddr_in& peer)
{
    char text[INET_ADDRSTRLEN] = {0};
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof(text));
    return QString::fromLatin1(text);
}

// Group 3 of the cell-list message: "a;b" gives two texts, anything else none.
void takePair(const QString& group, QString* first, QString* second)
{
    const QStringList items = group.split(QLatin1Char(';'));
    if (items.size() != 2) return;
    *first = items[0];
    *second = items[1];
}

void fillModifyCells(const QString& unbracketed, OruMessage* m)
{
    static const QRegularExpression pattern(QStringLiteral("^A;22;(\\S+);\\((.*)\\);\\((.*)\\);\\((.*)\\);\\((.*)\\)"));
    const QRegularExpressionMatch match = pattern.match(unbracketed);
    if (!match.hasMatch()) return;
    ORU_Procotol_Struct& r = m->record;
    r.text1 = match.captured(2);
    takePair(match.captured(3), &r.text2, &r.text3);
    takePair(match.captured(4), &r.text4, &r.text5);
    const QStringList cells = match.captured(5).split(QLatin1Char(';'));
    if (cells.size() > 2 && cells.size() % 2 == 0)
        for (int i = 0; i + 1 < cells.size(); i += 2) r.cells.append(qMakePair(cells[i], cells[i + 1]));
    m->fieldsOk = true;
}

} // namespace

bool parseOruFlagList(const QString& field, QList<int>* flags)
{
    QList<int> got;
    for (const QString& item : field.split(QLatin1Char(','))) {
        bool ok = false;
        const int v = item.toInt(&ok, 10);
        if (!ok) continue; // an item that is no number gives no flag
        got.append(v == 1 ? 1 : 0);
        if (got.size() > 8) return false;
    }
    if (got.size() != 8) return false;
    *flags = got;
    return true;
}

bool isOruOwnGroupId(const QString& id, const QString& deviceId, const ORU_Procotol_Struct& own)
{
    if (id.isEmpty()) return false;
    if (id == deviceId || id == own.text2 || id == own.text4) return true;
    for (const auto& cell : own.cells)
        if (cell.first == id) return true;
    return false;
}

OruMessage parseOruMessage(const std::string& recvbuf, const sockaddr_in& peer)
{
    OruMessage m;
    QString text = QString::fromLatin1(recvbuf.c_str(), static_cast<int>(::strnlen(recvbuf.data(), recvbuf.size())));
    if (text.size() <= 1) return m;
    if (text.endsWith(QLatin1Char('\r'))) text.chop(1);
    if (text.size() <= 4 || !text.startsWith(QLatin1Char('<')) || !text.endsWith(QLatin1Char('>'))) return m;
    m.unbracketed = text.mid(1, text.size() - 2);
    const QStringList fields = m.unbracketed.split(QLatin1Char(';'));
    if (fields.size() < 2) {
        m.kind = OruKind::NoNumber;
        return m;
    }
    ORU_Procotol_Struct& r = m.record;
    r.peerAddress = dotted(peer);
    r.peerPort = ntohs(peer.sin_port);
    r.role = fields[0];
    r.number = fields[1].toInt(nullptr, 10);
    if (fields.size() > 2) r.groupId = fields[2];
    const int n = fields.size();
    const QString& role = r.role;
    m.kind = OruKind::Unknown;
    const auto is = [&](int number, const char* letter) { return r.number == number && role == QLatin1String(letter); };
    if (is(1, "A")) {
        m.kind = OruKind::A2s01Discover;
        m.fieldsOk = true;
    } else if (is(2, "A")) {
        m.kind = OruKind::A2s02Modifycells;
        m.groupCheck = "do_req_a2s02_modifycells";
        if (n == 5) {
            r.text4 = fields[3];
            r.text5 = fields[4];
            m.fieldsOk = true;
        }
    } else if (is(3, "S")) {
        m.kind = OruKind::S2c03HeartbeatReq;
        m.groupCheck = "do_req_s2c03_heartbeat";
        m.fieldsOk = true;
    } else if (is(3, "C")) {
        m.kind = OruKind::S2c03HeartbeatRsp;
        m.fieldsOk = true;
    } else if (is(4, "S")) {
        m.kind = OruKind::S2c04NeedrepairReq;
        m.groupCheck = "do_req_s2c04_needrepair";
        m.fieldsOk = n == 4;
    } else if (is(4, "C")) {
        m.kind = OruKind::S2c04NeedrepairRsp;
        m.groupCheck = "sig_do_rsp_s2c04_needrepair";
        if (n == 4) {
            r.text4 = fields[2];
            r.text5 = fields[3];
            m.fieldsOk = true;
        }
    } else if (is(5, "S")) {
        m.kind = OruKind::S2c05InputstateReq;
        m.groupCheck = "do_req_s2c05_inputstate";
        m.fieldsOk = n == 4 && parseOruFlagList(fields[3], &r.flags1);
    } else if (is(5, "C")) {
        m.kind = OruKind::S2c05InputstateRsp;
        m.fieldsOk = true;
    } else if (is(6, "C")) {
        m.kind = OruKind::C2s06Outputstate;
        m.fieldsOk = n == 4 && parseOruFlagList(fields[3], &r.flags1);
    } else if (is(7, "A")) {
        m.kind = OruKind::A2s07AllstateReq;
        m.fieldsOk = true;
    } else if (is(7, "S")) {
        m.kind = OruKind::A2s07AllstateRsp;
        m.fieldsOk = n == 5 && parseOruFlagList(fields[3], &r.flags1) && parseOruFlagList(fields[4], &r.flags2);
    } else if (is(21, "A")) {
        m.kind = OruKind::A2c21Discover;
        m.fieldsOk = true;
    } else if (is(22, "A")) {
        m.kind = OruKind::A2c22Modifycells;
        fillModifyCells(m.unbracketed, &m);
    }
    return m;
}

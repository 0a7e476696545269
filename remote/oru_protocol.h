#pragma once
// The small text protocol between the roles A, S and C on UDP: "<role;number;group id;...>".
// Parsing is kept apart from the manager that answers, so that every datagram from the network
// goes through one function without sockets or threads around it.
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>

#include <netinet/in.h>
#include <string>

// The ports the three roles receive on.
constexpr int kOruPortA = 10410;
constexpr int kOruPortS = 10411;
constexpr int kOruPortC = 10412;

struct ORU_Procotol_Struct {
    QString peerAddress;   // sender's IPv4 address, dotted
    int peerPort = -1;     // sender's UDP port
    QString role;          // field 1
    int number = 0;        // field 2
    QString groupId;       // field 3
    QString text1;
    QString text2;
    QString text3;
    QString text4;
    QString text5;
    QList<QPair<QString, QString>> cells;
    QList<int> flags1;
    QList<int> flags2;
};
Q_DECLARE_METATYPE(ORU_Procotol_Struct)

// What a datagram is, and so what the manager does with it.
enum class OruKind {
    OutOfProtocol,         // not "<...>" of at least 5 characters
    NoNumber,              // fewer than 2 fields
    Unknown,               // a number and role pair nobody handles
    A2s01Discover,         // 1 A
    A2s02Modifycells,      // 2 A
    S2c03HeartbeatReq,     // 3 S
    S2c03HeartbeatRsp,     // 3 C
    S2c04NeedrepairReq,    // 4 S
    S2c04NeedrepairRsp,    // 4 C
    S2c05InputstateReq,    // 5 S
    S2c05InputstateRsp,    // 5 C
    C2s06Outputstate,      // 6 C
    A2s07AllstateReq,      // 7 A
    A2s07AllstateRsp,      // 7 S
    A2c21Discover,         // 21 A
    A2c22Modifycells,      // 22 A
};

struct OruMessage {
    OruKind kind = OruKind::OutOfProtocol;
    // False when the family's field count, flag lists or pattern do not hold: dropped silently.
    bool fieldsOk = false;
    // The name logged when the family's group id is not ours; null when the family does not check.
    const char* groupCheck = nullptr;
    ORU_Procotol_Struct record;
    QString unbracketed;   // the text between "<" and ">"
};

// Parses one received buffer (the datagram, zero-padded) from `peer`.
OruMessage parseOruMessage(const std::string& recvbuf, const sockaddr_in& peer);

// Exactly 8 comma-separated flags (1 on, any other number off); false, `flags` untouched, otherwise.
bool parseOruFlagList(const QString& field, QList<int>* flags);

// Whether `id` is one the station answers for: its own device id, or text 2, text 4 or a cell id
// of its own record. An empty id never is.
bool isOruOwnGroupId(const QString& id, const QString& deviceId, const ORU_Procotol_Struct& own);

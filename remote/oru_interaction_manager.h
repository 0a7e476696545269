#pragma once
// The UDP text protocol of the smart cameras and their controllers: the station takes part as
// role S for some message families and as role C for others, answers the requests meant for its
// own id and reports every recognised message as a signal. Nothing in start-up creates it; whoever
// does binds the role ports it plays (Listen on 10411 and 10412, 10410 to see answers of role S).
#include "net/udp_core.h"
#include "remote/oru_protocol.h"

#include <QMutex>

#include <atomic>
#include <map>

class ORU_Interaction_Manager : public UDP_Core {
    Q_OBJECT
public:
    ORU_Interaction_Manager();
    ~ORU_Interaction_Manager() override;

    // The process-wide manager: the first one constructed, else one made now.
    static ORU_Interaction_Manager* instance();

    // Discovery broadcasts on every interface with an IPv4 address: "<A;1>" to role S,
    // "<A;21>" to role C.
    void smartcamera_send_a2s01_discover();
    void smartcamera_send_a2c21_discover();
    // Requests to test peers; true when an answer arrived within 100 ms.
    bool test_send_a2c22_modifycells();
    bool test_send_a2s07_allstate();
    bool test_send_a2s02_modifycells();

    // The ids (text 2, text 4, cells) the station answers for besides its device id, and text 3,
    // the peer of test_send_a2s07_allstate. Empty unless someone sets it.
    ORU_Procotol_Struct ownRecord() const;
    void setOwnRecord(const ORU_Procotol_Struct& record);
    bool isOwnGroupId(const QString& id) const;

    // Answers queued for the manager's thread at most; a flood beyond it is dropped (and said so
    // once a second) rather than kept waiting in the thread's queue.
    static constexpr int kMaxPendingAnswers = 64;

    // The fixed peer of the A;22 and A;2 test requests.
    QString testPeerAddress = QStringLiteral("192.168.1.200");

signals:
    void sig_do_req_a2s01_discover(ORU_Procotol_Struct msg);
    void sig_do_req_a2s02_modifycells(ORU_Procotol_Struct msg);
    void sig_do_rsp_s2c03_heartbeat(ORU_Procotol_Struct msg);
    void sig_do_rsp_s2c04_needrepair(ORU_Procotol_Struct msg);
    void sig_do_req_c2s06_outputstate(ORU_Procotol_Struct msg);
    void sig_do_req_a2s07_allstate(ORU_Procotol_Struct msg);
    void sig_do_req_a2c21_discover(ORU_Procotol_Struct msg);
    void sig_do_req_a2c22_modifycells(ORU_Procotol_Struct msg);
    void sig_do_req_s2c04_needrepair(ORU_Procotol_Struct msg);
    void sig_do_rsp_a2s07_allstate(ORU_Procotol_Struct msg);
    void sig_do_req_s2c05_inputstate(ORU_Procotol_Struct msg);

public slots:
    void AnalysisRecvMessage(sockaddr_in saclient, std::string recvbuf) override;
    void do_req_a2s02_modifycells(ORU_Procotol_Struct msg);
    void do_req_s2c03_heartbeat(ORU_Procotol_Struct msg);
    void do_req_s2c05_inputstate(ORU_Procotol_Struct msg);
    void do_req_c2s06_outputstate(ORU_Procotol_Struct msg);
    void do_req_a2c22_modifycells(ORU_Procotol_Struct msg);

private:
    // Sends `data` once to `destIp`:`port` from the local address in that subnet and waits 100 ms
    // for an answer; the send-and-wait result (0 answered).
    int sendAndWait(const QString& destIp, int port, const std::string& data);
    // `answer` to the record's peer on the port of the role `port` belongs to: one datagram from
    // the socket of the local address in the peer's subnet, bound on first use and kept.
    void answer(const ORU_Procotol_Struct& msg, int port, const QString& head, const QString& tail, const QString& ownId);
    // Runs `slot` with `msg` on the manager's thread, unless too many answers already wait there.
    using AnswerSlot = void (ORU_Interaction_Manager::*)(ORU_Procotol_Struct);
    void runOnOwnThread(AnswerSlot slot, const ORU_Procotol_Struct& msg);
    void sendDiscover(const std::string& data, int port, bool warnWithoutAddress);
    // True while the complaints about refused datagrams are inside their budget.
    bool mayComplain();

    mutable QMutex ownMutex;
    ORU_Procotol_Struct own;
    QMutex answerMutex;
    std::map<QString, UdpEndpoint> answerSockets; // by local address: as many as interfaces
    std::atomic<int> pendingAnswers{0};
    LineBudget dropLog{1, 1000};
    LineBudget complaintLog{10, 1000};
};

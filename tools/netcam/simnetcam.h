#pragma once
// A simulated network camera on the station's own server reactor: it answers the camera routes
// under "/kivo2/camera/" on a loopback address, echoes each request's task id, serves pictures as
// multipart bodies, and can be told to misbehave.
#include "net/tcpreactor.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <memory>

class QTcpServer;

class SimNetCamera : public QObject {
    Q_OBJECT
public:
    struct Faults {
        bool refuse = false;            // nothing listens: connections are refused
        bool closeOnAccept = false;     // connections are accepted and closed at once
        int answerDelayMs = 0;          // every answer goes out this late
        int holdReplies = 0;            // answers wait until this many requests do, newest first
        bool drop = false;              // requests are read and never answered
        bool wrongSizePicture = false;  // pictures of half the configured width and height
        bool missingResult = false;     // JSON answers without "result"
    };

    explicit SimNetCamera(QObject* parent = nullptr);
    ~SimNetCamera() override;

    bool start(const QHostAddress& address, quint16 port);
    void stop();
    KDZC::TcpServReactor* reactor() const { return reactor_.get(); }

    Faults faults;
    // What "getparams" answers; "setparams" merges into it. "width", "height" and "channels" set
    // the size of the pictures.
    QVariantMap params;
    // Pictures of one "getpic" answer, by name; their pixels count up from the frame number.
    QStringList pictureNames{QStringLiteral("img")};
    QList<QVariantMap> commands;     // bodies of "commands" requests, in order
    QList<CTask_FormData> requests;  // every request seen, in order

    cv::Mat makePicture(int frame, int salt) const;

signals:
    void sigRequestSeen(CTask_FormData request);

private:
    void onRequest(const CTask_FormData& request);
    CTask_FormData answer(const CTask_FormData& request);
    void reply(CTask_FormData answer);

    std::unique_ptr<KDZC::TcpServReactor> reactor_;
    std::unique_ptr<QTcpServer> closer_;
    QList<CTask_FormData> held_;
    int frame_ = 0;
};

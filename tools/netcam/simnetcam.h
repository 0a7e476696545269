#pragma once
// A simulated network camera on the station's own server reactor: it answers the camera routes
// under "/kivo2/camera/" on a loopback address, echoes each request's task id, serves pictures as
// multipart bodies, and can be told to misbehave.
#include "net/tcpreactor.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QTcpSocket>
#include <QStringList>
#include <QVariantMap>
#include <memory>

class QTcpServer;

constexpr unsigned int kIspOutNv21 = 0x20C0066;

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
        bool foreignTaskId = false;     // answers carry another task id than the request's
        bool noPicture = false;         // "getpic" answers carry the description but no picture
        // The following need start() with rawWire set: the answers are then written byte by byte
        // here instead of by the reactor, so that they can lie.
        bool rawWire = false;
        qint64 lieLengthBy = 0;         // the head announces this many body bytes more than follow
        bool chunked = false;           // "Transfer-Encoding: chunked", no Content-Length
        int stallAfterBytes = -1;       // only this many bytes of each answer go out, then nothing
        int dropAfterBytes = -1;        // only this many bytes of each answer go out, then the connection is dropped
        int pauseInBody = -1;           // the head and this many body bytes of each picture answer
        int pauseMs = 0;                // go out, the rest this much later (a picture that is slow to come)
    };

    explicit SimNetCamera(QObject* parent = nullptr);
    ~SimNetCamera() override;

    bool start(const QHostAddress& address, quint16 port);
    void stop();
    KDZC::TcpServReactor* reactor() const { return reactor_.get(); }

    Faults faults;
    // What "getparams" answers; "setparams" merges into it. "width", "height" and "channels" set
    // the size of the pictures; "ispOutFormat" kIspOutNv21 makes them NV21 (one byte a sample,
    // height x 3/2 rows) as the camera's colour output is.
    QVariantMap params;
    // Pictures of one "getpic" answer, by name; their pixels count up from the frame number.
    QStringList pictureNames{QStringLiteral("img")};
    QList<QVariantMap> commands;     // bodies of "commands" requests, in order
    QList<CTask_FormData> requests;  // every request seen, in order

    // Picture content: when set, every picture is this one scaled to "width" x "height" and
    // converted to "channels"; otherwise the pixels count up from the frame number.
    cv::Mat source;
    bool loadSource(const QString& imageFile);

    cv::Mat makePicture(int frame, int salt) const;
    // The picture port of a camera whose control port is `control`: an output format set there
    // ("ispOutFormat") applies to the pictures served here.
    void followFormatOf(SimNetCamera& control);
    // What "getparams" answers: every parameter as an entry {"value", "max", "min"}.
    QJsonObject paramDescription() const;

signals:
    void sigRequestSeen(CTask_FormData request);

private:
    void onRequest(const CTask_FormData& request);
    CTask_FormData answer(const CTask_FormData& request);
    void reply(CTask_FormData answer);
    void startRaw(QTcpServer* server);
    QByteArray wireBytes(const CTask_FormData& answer) const;

    std::unique_ptr<KDZC::TcpServReactor> reactor_;
    std::unique_ptr<QTcpServer> closer_;
    std::unique_ptr<QTcpServer> raw_;
    QMap<int, QPointer<QTcpSocket>> rawSockets_;
    QList<CTask_FormData> held_;
    int frame_ = 0;
};

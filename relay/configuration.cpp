#include "relay/configuration.h"
#include "relay/monotonic.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>

namespace {
Configuration* gInstance = nullptr;

// Everything the agent may send for one answer: far above any real answer, so a misbehaving
// peer cannot make the relay buffer without bound.
constexpr int kMaxAnswerBytes = 1 << 20;

// The declared body length of a header block, or -1.
int contentLength(const QByteArray& head)
{
    for (const QByteArray& line : head.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon < 0) continue;
        // Splitting on LF leaves a CR at the line's end; trimming drops it, so "Content-Length:
        // 42\r" gives 42. The first matching header decides.
        if (line.left(colon).trimmed().toLower() != "content-length") continue;
        bool ok = false;
        const int n = line.mid(colon + 1).trimmed().toInt(&ok);
        return ok && n >= 0 ? n : -1;
    }
    return -1;
}
}

Configuration* Configuration::instance()
{
    if (!gInstance) gInstance = new Configuration;
    return gInstance;
}

int Configuration::agentPort()
{
    bool ok = false;
    const int p = qEnvironmentVariable("MOLDEYE_AGENT_PORT").toInt(&ok);
    // An unset, non-numeric or out-of-range value falls back to 10431.
    return ok && p > 0 && p < 65536 ? p : 10431;
}

QString Configuration::getVideoMemRequest()
{
    return agentRequest(QStringLiteral("GET /inline/byvideo/getvideomem HTTP/1.1\r\n"), agentStamp(), QByteArray());
}

QString Configuration::videoHeartbeatRequest()
{
    return agentRequest(QStringLiteral("POST /inline/byvideo/videoheartbeat HTTP/1.1\r\n"), agentStamp(), QByteArray());
}

bool Configuration::vyx_postsync(const QString& request, QJsonObject& out)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(agentPort()), QIODevice::ReadWrite);
    if (!socket.waitForConnected(50)) return false;
    socket.write(request.toUtf8());
    socket.waitForBytesWritten(50);

    // An answer may arrive in pieces: read until the declared length is there, the peer closes,
    // or the second runs out. A complete one-read answer parses exactly as before.
    QByteArray data;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1000 && data.size() < kMaxAnswerBytes) {
        // Bytes already buffered are taken without waiting; otherwise the wait gets only what is
        // left of the second.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(static_cast<int>(1000 - clock.elapsed()))) break;
        data += socket.readAll();
        const int headEnd = data.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            const int length = contentLength(data.left(headEnd));
            // With the blank line at offset 80 and a declared length of 20, reading ends at 80 + 4
            // + 20 = 104 bytes. Without a usable length, whatever has arrived by now is the
            // answer.
            if (length < 0 || data.size() - (headEnd + 4) >= length) break;
        }
    }
    socket.disconnect();
    if (socket.state() != QAbstractSocket::UnconnectedState) {
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState) socket.waitForDisconnected(50);
    }
    socket.close();

    const int nul = data.indexOf('\0');
    const QString text = QString::fromUtf8(nul >= 0 ? data.left(nul) : data);
    if (text.isEmpty()) return false;
    // Exactly one blank line may occur: a body that itself contains CRLF CRLF makes three parts
    // and is refused.
    const QStringList parts = text.split(QStringLiteral("\r\n\r\n"), Qt::KeepEmptyParts);
    if (parts.size() != 2) return false;
    const QJsonDocument doc = QJsonDocument::fromJson(parts.at(1).toUtf8());
    if (doc.isNull()) return false;
    out = doc.object();
    lastAnswerMs = monotonicMs();
    return true;
}

// A missing or non-numeric field becomes 0, and such entries are still listed;
// VideoManager::validAnnouncement later refuses those with a zero width or height.
QList<VideoMemInfo> Configuration::parseMemoryInfo(const QJsonObject& answer)
{
    QList<VideoMemInfo> list;
    const QJsonValue result = answer.value(QStringLiteral("result"));
    if (!result.isObject()) return list;
    const QJsonValue infos = result.toObject().value(QStringLiteral("memoryinfo"));
    if (!infos.isArray()) return list;
    for (const QJsonValue& v : infos.toArray()) {
        const QJsonObject o = v.toObject();
        VideoMemInfo m;
        m.shmid = o.value(QStringLiteral("shmid")).toInt();
        m.semid = o.value(QStringLiteral("semid")).toInt();
        m.cameraid = o.value(QStringLiteral("cameraid")).toInt();
        m.size = o.value(QStringLiteral("size")).toInt();
        m.width = o.value(QStringLiteral("width")).toInt();
        m.height = o.value(QStringLiteral("height")).toInt();
        m.fps = o.value(QStringLiteral("fps")).toInt();
        list.append(m);
    }
    return list;
}

int Configuration::initShareSpace()
{
    const QString request = getVideoMemRequest();
    QJsonObject answer;
    const bool ok = vyx_postsync(request, answer);
    qInfo() << "recv from vyx: /inline/byvideo/getvideomem";
    qInfo() << answer;
    if (!ok) return 4;
    // Appends, so a second call keeps the earlier entries and may repeat a camera.
    memoryInfos.append(parseMemoryInfo(answer));
    qInfo() << "get memory info" << request.section(QStringLiteral("\r\n"), 0, 0);
    return 0;
}

bool Configuration::getSoftCnted() const
{
    const qint64 answeredAt = lastAnswerMs.load();
    // Zero means no answer yet. An answer at 10000 counts until 17999 and no longer at 18000.
    return answeredAt > 0 && monotonicMs() - answeredAt < 8000;
}

// The push half of CMux: where to push (asked of the agent), the TCP link, the PUT line and the
// send buffer between the muxer's output and the socket.
#include "relay/cmux.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QDebug>
#include <QJsonDocument>
#include <QRegularExpression>

#include "relay/agentlink.h"
#include "relay/monotonic.h"

namespace {

void setBlocking(int fd, bool blocking)
{
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return;
    fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

// The stream name given on the command line replaces the name part of the agent's suffix, in the
// device id too: "A_0.ts?device_id=B&camera_id=1" becomes "X_0.ts?device_id=X&camera_id=1".
QString assignName(const QString& suffix, const QString& name)
{
    static const QRegularExpression pattern("\\S+(_0.ts\\?device_id=)\\S+(&camera_id)");
    QString out;
    int from = 0;
    auto it = pattern.globalMatch(suffix);
    while (it.hasNext()) {
        QRegularExpressionMatch m = it.next();
        out += suffix.mid(from, m.capturedStart() - from);
        // Built by hand: a name with backslashes must not be read as back-references.
        out += name + m.captured(1) + name + m.captured(2);
        from = m.capturedEnd();
    }
    return out + suffix.mid(from);
}

} // namespace

int64_t CMux::GetMs() const
{
    if (clock_)
        return clock_();
    return monotonicMs();
}

void CMux::Start()
{
    if (ready_)
        state_ = StateGetAddress;
}

void CMux::Stop()
{
    accepting_ = false;
    streaming_ = false;
    CloseSocket();
    pending_ = 0;
    state_ = StateIdle;
    ClearQueue();
}

void CMux::CloseSocket()
{
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
}

void CMux::ResetLink()
{
    // Bytes meant for the lost link would land mid-packet on the next one.
    pending_ = 0;
    sendFailed_ = false;
    marks_.clear();
    drain_.clear();
    linkBytes_ = sentBytes_ = 0;
    linkUpMs_ = 0;
    linkGood_ = false;
}

void CMux::NextBackoff(int64_t now)
{
    backoffMs_ = backoffMs_ ? std::min(2 * backoffMs_, static_cast<int>(kBackoffMaxMs)) : kBackoffFirstMs;
    retryAt_ = now + backoffMs_;
}

int CMux::OnTimer()
{
    const int64_t now = GetMs();
    if (stateTime_ == 0)
        stateTime_ = now;
    switch (state_) {
    case StateIdle:
        return 10;
    case StateGetAddress:
        if (now < retryAt_)
            return static_cast<int>(std::min<int64_t>(retryAt_ - now, kBackoffMaxMs));
        if (GetCdn()) {
            state_ = StateConnect;
            stateTime_ = now;
            return 0;
        }
        NextBackoff(now);
        return backoffMs_;
    case StateConnect:
        Connect();
        return 10;
    case StateWaitConnect: {
        int r = SocketGetConnectState(socket_, 0);
        if (r == 0) {
            state_ = StateRequest;
        } else if (r == -1) {
            pushLog_.note(QStringLiteral("push connect failed"), QStringLiteral("push connect failed"));
            state_ = StateClose;
        }
        if (stateTime_ + 10000 < now) {
            pushLog_.note(QStringLiteral("push connect timed out"), QStringLiteral("push connect timed out"));
            state_ = StateConnect;
            stateTime_ = now;
        }
        return 10;
    }
    case StateRequest:
        state_ = StateStream;
        ResetLink();
        setBlocking(socket_, true);
        if (OnRequest() < 0)
            state_ = StateClose;
        setBlocking(socket_, false);
        if (state_ == StateStream && !headerWritten_) {
            headerWritten_ = true;
            WriteHeader();
        }
        if (state_ == StateStream) {
            linkUpMs_ = now;
            // A viewer can only start at a key frame, where the muxer repeats PAT and PMT too.
            dropping_ = DropToLinkStart;
            streaming_ = true;
        }
        return 0;
    case StateStream:
        return StreamTick(now);
    case StateClose:
        streaming_ = false;
        CloseSocket();
        stateTime_ = 0;
        lastSend_ = 0;
        // Nobody watches while the link is down: free the raw frames rather than hold them.
        ClearQueue();
        if (linkGood_) {
            backoffMs_ = 0;
            retryAt_ = 0;
        } else {
            NextBackoff(now);
        }
        ResetLink();
        backlogLog_.end();
        state_ = StateGetAddress;
        return 10;
    default:
        return 0;
    }
}

int CMux::StreamTick(int64_t now)
{
    int r = OnMux();
    int c = OnSend(nullptr, 0);
    if (c != 0) {
        backlogLog_.note(QStringLiteral("ret1 back"), QStringLiteral("ret1 back %1").arg(c));
        if (c > 0)
            r = 0;
    }
    if (pending_ == 0)
        backlogLog_.end();
    // A failed send of the muxer's output counts like a failed flush.
    if (c == -1 || sendFailed_) {
        pushLog_.note(QStringLiteral("push link lost"), QStringLiteral("push link lost: send failed"));
        state_ = StateClose;
        return r;
    }
    if (lastSend_ == 0)
        lastSend_ = now;
    if (lastSend_ + 60000 < now) {
        pushLog_.note(QStringLiteral("60 seconds no send data"), QStringLiteral("60 seconds no send data\n"));
        state_ = StateClose;
        return r;
    }
    // A slow link drops again and again: one episode, until the stream has gone 10 s without.
    if (dropping_ == NoDrop && lastDropMs_ > 0 && now - lastDropMs_ >= kGoodLinkMs) {
        dropLog_.end();
        lastDropMs_ = 0;
    }
    if (!linkGood_ && linkUpMs_ > 0 && now - linkUpMs_ >= kGoodLinkMs) {
        // The link works: the failures before it were one episode, and the back-off starts again.
        linkGood_ = true;
        pushLog_.end();
    }
    // Nothing to encode: wait for the next frame (a post wakes the stream thread), or, with bytes
    // still pending, for the socket to take more.
    if (r == 1)
        return pending_ > 0 ? 10 : 100;
    return r;
}

int64_t CMux::backlogMs(int64_t now, int frameBytes)
{
    // Bytes the socket has not yet put on the wire (a slow peer's closed window keeps them there);
    // bytes in flight are on their way and not counted.
    int unsent = 0;
    if (socket_ < 0 || ioctl(socket_, SIOCOUTQNSD, &unsent) < 0)
        unsent = 0;
    const int64_t gone = sentBytes_ - unsent;
    const int64_t waiting = linkBytes_ - gone;
    // How fast the link drains while something waits: over the last 3 s, only the stretches that
    // began with bytes waiting (a link that keeps up shows only the stream's own rate).
    if (drain_.empty() || now - drain_.back().ms >= 20)
        drain_.push_back(DrainSample{now, gone, waiting > 0});
    while (drain_.size() > 2 && now - drain_.front().ms > 3000)
        drain_.pop_front();
    while (!marks_.empty() && marks_.front().end <= gone)
        marks_.pop_front();
    const int64_t headAge = marks_.empty() ? 0 : std::max<int64_t>(0, now - marks_.front().ms);
    if (waiting <= 0)
        return 0;
    int64_t busyMs = 0, busyBytes = 0;
    for (size_t i = 1; i < drain_.size(); ++i) {
        if (!drain_[i - 1].busy)
            continue;
        busyMs += drain_[i].ms - drain_[i - 1].ms;
        busyBytes += drain_[i].gone - drain_[i - 1].gone;
    }
    if (busyMs < 200)
        return headAge; // too little seen yet to know the link's pace
    // When the new frame's last byte would leave, at the pace seen.
    const int64_t expected = busyBytes > 0 ? (waiting + frameBytes) * busyMs / busyBytes : 10 * kBacklogMs;
    return std::max(headAge, expected);
}

bool CMux::KeepPacket(bool key, int bytes)
{
    const int64_t age = backlogMs(GetMs(), bytes);
    if (dropping_ != NoDrop) {
        if (key && age <= kBacklogMs / 2) {
            if (dropping_ == DropForBacklog)
                dropLog_.note(QStringLiteral("stream backlog over: going on at a key frame"),
                              QStringLiteral("stream backlog: %1 frames dropped, going on at a key frame")
                                  .arg(droppedEpisode_));
            dropping_ = NoDrop;
            droppedEpisode_ = 0;
            return true;
        }
    } else if (age > kBacklogMs) {
        dropLog_.note(QStringLiteral("stream backlog: frames dropped up to the next key frame"),
                      QStringLiteral("stream backlog of %1 ms: frames dropped up to the next key frame").arg(age));
        dropping_ = DropForBacklog;
        lastDropMs_ = GetMs();
    } else {
        return true;
    }
    ++dropped_;
    ++droppedEpisode_;
    return false;
}

bool CMux::GetCdn()
{
    if (!agent_)
        return false;
    const QString stamp = agentStamp();
    // The camera id of this muxer (its camera text is the id plus one); 0 for the station's screen.
    const int cameraId = qMax(0, atoi(camText_) - 1);
    const QByteArray body = QJsonDocument(QJsonObject{{"cameraid", cameraId}}).toJson(QJsonDocument::Indented);
    const QString request = agentRequest("POST /inline/byvideo/getpushurl HTTP/1.1\r\n", stamp, body);
    QJsonObject reply;
    const bool ok = agent_->vyx_postsync(request, reply);
    pushLog_.note(QStringLiteral("recv from vyx: /inline/byvideo/getpushurl"),
                  QStringLiteral("recv from vyx: /inline/byvideo/getpushurl ") + stamp);
    if (!ok || !reply.value("result").isObject())
        return false;
    const QJsonObject result = reply.value("result").toObject();
    const QString cdnip = result.value("cdnip").toString();
    const int cdnport = result.value("cdnport").toInt(0);
    QString suffix = result.value("suffix").toString();
    pushLog_.note(QStringLiteral("used get:"), QStringLiteral("used get: ") + suffix);
    const QString name = agent_->nameOverride();
    if (!name.isEmpty()) {
        suffix = assignName(suffix, name);
        pushLog_.note(QStringLiteral("used assign:"), QStringLiteral("used assign: ") + suffix);
    }
    if (cdnip.isEmpty() || suffix.isEmpty())
        return false;
    struct in_addr addr;
    if (inet_pton(AF_INET, cdnip.toLatin1().constData(), &addr) != 1) {
        pushLog_.note(QStringLiteral("push address is no IPv4 address:"),
                      QStringLiteral("push address is no IPv4 address: ") + cdnip);
        return false;
    }
    const QByteArray path = suffix.toUtf8();
    if (path.size() >= kPushPathSize) {
        pushLog_.note(QStringLiteral("push path too long"), QStringLiteral("push path longer than %1 bytes: %2")
                                                                 .arg(kPushPathSize - 1)
                                                                 .arg(path.size()));
        return false;
    }
    // The path goes into the request line as it is: no spaces or control bytes.
    for (char ch : path) {
        if (static_cast<unsigned char>(ch) <= ' ' || ch == 0x7f) {
            pushLog_.note(QStringLiteral("push path refused"),
                          QStringLiteral("push path with a space or control byte refused: ") + suffix);
            return false;
        }
    }
    pushAddr_ = addr.s_addr;
    pushPort_ = htons(static_cast<uint16_t>(cdnport & 0xffff));
    memset(pushPath_, 0, sizeof(pushPath_));
    memcpy(pushPath_, path.constData(), path.size());
    return true;
}

int CMux::Connect()
{
    CloseSocket();
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    setBlocking(fd, false);
    // Each frame goes out as soon as it is written, not held back for an acknowledgement.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    struct sockaddr_in to;
    memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = pushAddr_;
    to.sin_port = pushPort_;
    // Completion (or refusal) is picked up by the connect check of the next ticks.
    (void)::connect(fd, reinterpret_cast<struct sockaddr*>(&to), sizeof(to));
    socket_ = fd;
    state_ = StateWaitConnect;
    stateTime_ = GetMs();
    return 0;
}

int CMux::SocketGetConnectState(int fd, int timeoutMs)
{
    int ep = epoll_create(8);
    if (ep < 0)
        return 1;
    struct epoll_event ev;
    memset(&ev, 0, sizeof(ev));
    ev.events = EPOLLIN | EPOLLOUT | EPOLLET;
    ev.data.fd = fd;
    int result = 1;
    if (epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev) < 0) {
        result = -1;
    } else {
        struct epoll_event events[8];
        int n = epoll_wait(ep, events, 8, timeoutMs);
        for (int i = 0; i < n; ++i) {
            if (events[i].data.fd != fd)
                continue;
            // A refused connect shows as a hang-up once its error has been read by connect itself.
            if (events[i].events & (EPOLLERR | EPOLLHUP)) {
                result = -1;
            } else if (events[i].events & (EPOLLIN | EPOLLOUT)) {
                int err = 0;
                socklen_t len = sizeof(err);
                result = (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) ? 0 : -1;
            }
        }
    }
    ::close(ep);
    return result;
}

int CMux::OnRequest()
{
    char request[1024];
    const auto* a = reinterpret_cast<const uint8_t*>(&pushAddr_);
    int len = snprintf(request, sizeof(request), "PUT http://%d.%d.%d.%d:%d/%s\r\nHost:127.0.0.1\r\n\r\n", a[0],
                       a[1], a[2], a[3], ntohs(pushPort_), pushPath_);
    if (len < 0 || len >= static_cast<int>(sizeof(request)))
        return -1;
    // The socket is blocking here, so the whole line goes before the stream's first byte.
    int sent = 0;
    if (Send(socket_, request, len, &sent) < 0 || sent != len)
        return -1;
    return len;
}

int CMux::Send(int fd, const char* data, int len, int* sent)
{
    int done = 0;
    int result = 0;
    while (done < len) {
        // MSG_NOSIGNAL: an endpoint that went away is a failed send, not a SIGPIPE.
        ssize_t n = ::send(fd, data + done, len - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n == 0) {
            result = -1;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            result = -1;
        break;
    }
    *sent = done;
    return result;
}

int CMux::OnSend(const char* data, int len)
{
    const bool flush = !data || len <= 0;
    if (!flush && discard_)
        return 0; // a dropped frame's bytes
    int total = 0;
    if (pending_ > 0) {
        int sent = 0;
        if (socket_ < 0 || Send(socket_, sendBuffer_, pending_, &sent) < 0) {
            sendFailed_ = true;
            return -1;
        }
        memmove(sendBuffer_, sendBuffer_ + sent, pending_ - sent);
        pending_ -= sent;
        sentBytes_ += sent;
        total = sent;
        if (sent > 0)
            lastSend_ = GetMs();
    }
    if (flush)
        return total;
    int sent = 0;
    if (pending_ == 0) {
        if (socket_ < 0 || Send(socket_, data, len, &sent) < 0) {
            sendFailed_ = true;
            return -1;
        }
        sentBytes_ += sent;
        linkBytes_ += sent;
        // Every byte that leaves shows the link is alive, not only those of a flush.
        if (sent > 0)
            lastSend_ = GetMs();
    }
    if (sent < len)
        Keep(data + sent, len - sent);
    return total + sent;
}

void CMux::Keep(const char* data, int len)
{
    int take = len;
    // Each frame's bytes come in one piece (the muxer's output is flushed per frame), so a piece
    // that does not fit is a whole frame left out. A frame larger than the I/O buffer comes in
    // several; should one of those not fit, the TS packet begun is finished first (one packet of
    // room is always kept), so the viewer never sees a cut packet.
    if (pending_ + len > capacity_ - kTsPacket) {
        take = std::min(len, static_cast<int>((kTsPacket - linkBytes_ % kTsPacket) % kTsPacket));
        if (dropping_ == NoDrop) {
            dropLog_.note(QStringLiteral("send buffer full: frames dropped up to the next key frame"),
                          QStringLiteral("send buffer full: frames dropped up to the next key frame"));
            dropping_ = DropForBacklog;
            lastDropMs_ = GetMs();
        }
        discard_ = true;
    }
    if (take <= 0)
        return;
    memcpy(sendBuffer_ + pending_, data, take);
    pending_ += take;
    linkBytes_ += take;
}

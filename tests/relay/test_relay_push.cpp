// The push connection against real loopback sockets: the agent request, the exact PUT bytes, the
// stream name rewrite, refused and timed-out connects, an endpoint that goes away, and the
// 60 s rule on a fake clock.
#include "tests/support/eventwait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <random>
#include <functional>
#include <thread>
#include <vector>

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QRegularExpression>

#include "relay/agentlink.h"
#include "relay/cmux.h"
#include "tests/relay/relaytestkit.h"

namespace {

constexpr int W = 64, H = 48;
const char* const kSuffix = "live/cam_0.ts?device_id=dev1&camera_id=1";

struct Pusher {
    CMux mux;
    FixedAgentLink agent;
    std::vector<int> states; // every state seen after a tick
    int64_t now = 1700000000000;
    // endpoint: where the agent's answer points; fakeClock: the machine's time is `now`.
    explicit Pusher(CaptureListener* endpoint = nullptr, bool fakeClock = false)
    {
        mux.SetAgentLink(&agent);
        mux.Initialize(W, H, 1000000, 20, "127.0.0.1", 10431, "test", "1");
        mux.Start();
        if (endpoint)
            agent.setPushTarget("127.0.0.1", endpoint->port(), kSuffix);
        if (fakeClock)
            mux.SetClock([this] { return now; });
    }
    // Ticks until `done` holds; bounded, so a broken machine fails the test instead of hanging it.
    bool tickUntil(const std::function<bool()>& done, int maxMs = 10000)
    {
        const LoadClock t;
        while (!done()) {
            if (t.hasPassed(maxMs))
                return false;
            int r = mux.OnTimer();
            states.push_back(mux.pushState());
            if (r > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1)); // let the kernel finish the handshake
        }
        return true;
    }
    bool streaming() { return tickUntil([&] { return mux.pushState() == CMux::StateStream; }); }
    bool saw(int state) const { return std::find(states.begin(), states.end(), state) != states.end(); }
};

// Every log line of the process while it lives.
class LogCapture {
public:
    LogCapture()
    {
        lines().clear();
        old_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            std::lock_guard<std::mutex> lock(mutex());
            lines() << text;
        });
    }
    ~LogCapture() { qInstallMessageHandler(old_); }
    QStringList taken()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return lines();
    }

private:
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    QtMessageHandler old_;
};

// An endpoint that takes each connection and closes it at once, as one that rejects the push.
class RejectingListener {
public:
    RejectingListener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in a;
        memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && ::listen(fd_, 8) == 0
            && getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                struct pollfd p = {fd_, POLLIN, 0};
                if (poll(&p, 1, 2) > 0) {
                    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                    if (c >= 0) {
                        ++accepted;
                        ::close(c);
                        ++closed;
                    }
                }
            }
        });
    }
    ~RejectingListener()
    {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    std::atomic<int> accepted{0};
    std::atomic<int> closed{0};  // connections taken and closed again

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

QByteArray putLine(int port, const QString& path)
{
    return QString("PUT http://127.0.0.1:%1/%2\r\nHost:127.0.0.1\r\n\r\n").arg(port).arg(path).toLatin1();
}

} // namespace

TEST(RelayPush, AsksTheAgentThenSendsThePutLineAndTheStream)
{
    CaptureListener endpoint;
    Pusher p(&endpoint);
    ASSERT_TRUE(p.streaming());

    const QList<QString> requests = p.agent.requests();
    ASSERT_EQ(requests.size(), 1);
    const QString body = "{\n    \"cameraid\": 0\n}\n";
    const QRegularExpression request(
        "^POST /inline/byvideo/getpushurl HTTP/1.1\r\nUser-Agent: inline#\\d{8}_\\d{6}_\\d{1,6}\r\n"
        "Content-Length: " + QString::number(body.size()) + "\r\n\r\n" + QRegularExpression::escape(body) + "$");
    EXPECT_TRUE(request.match(requests[0]).hasMatch()) << requests[0].toStdString();

    // The muxer hands a frame's packets on when the next one comes, so two frames.
    for (int i = 0; i < 2; ++i) {
        std::vector<uint8_t> frame = patternFrame(W, H, i);
        p.mux.PostImgBuffer(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()), 1000 + 50 * i,
                            PixelI420);
        p.mux.OnTimer();
    }
    const QByteArray put = putLine(endpoint.port(), kSuffix);
    ASSERT_TRUE(endpoint.waitForBytes(0, put.size() + 188));
    const QByteArray got = endpoint.bytes(0);
    EXPECT_EQ(got.left(put.size()), put);
    EXPECT_EQ(got.at(put.size()), 0x47); // MPEG-TS sync byte right after the header block
    EXPECT_EQ((got.size() - put.size()) % 188, 0);
}

TEST(RelayPush, StreamNameFromTheCommandLineRewritesTheSuffix)
{
    const struct { const char* name; const char* suffix; const char* path; } cases[] = {
        {"", "A_0.ts?device_id=B&camera_id=1", "A_0.ts?device_id=B&camera_id=1"},
        {"X", "live/A_0.ts?device_id=B&camera_id=1", "X_0.ts?device_id=X&camera_id=1"},
        {"X", "live/stream.ts?camera_id=1", "live/stream.ts?camera_id=1"},       // no match: unchanged
        {"X", "A_0zts?device_id=B&camera_id=2", "X_0zts?device_id=X&camera_id=2"}, // "." is any character
        {"a\\1b", "A_0.ts?device_id=B&camera_id=1", "a\\1b_0.ts?device_id=a\\1b&camera_id=1"},
    };
    CaptureListener endpoint;
    int connection = 0;
    for (const auto& c : cases) {
        Pusher p;
        p.agent.setPushTarget("127.0.0.1", endpoint.port(), c.suffix);
        p.agent.setNameOverride(c.name);
        ASSERT_TRUE(p.streaming()) << c.suffix;
        const QByteArray put = putLine(endpoint.port(), c.path);
        ASSERT_TRUE(endpoint.waitForBytes(connection, put.size())) << c.suffix;
        EXPECT_EQ(endpoint.bytes(connection), put) << c.suffix;
        p.mux.Stop(); // closes the link, so the endpoint takes the next one
        ASSERT_TRUE(endpoint.waitForClose(connection));
        ++connection;
    }
}

TEST(RelayPush, RefusedConnectGoesBackToTheAgent)
{
    // "cdnport" missing: port 0, which nothing accepts.
    Pusher p;
    p.agent.setAnswer(true, QJsonObject{{"result", QJsonObject{{"cdnip", "127.0.0.1"}, {"suffix", kSuffix}}}});
    ASSERT_TRUE(p.tickUntil([&] { return p.agent.requests().size() >= 2; }));
    EXPECT_TRUE(p.saw(CMux::StateWaitConnect));
    EXPECT_TRUE(p.saw(CMux::StateClose));
    EXPECT_FALSE(p.saw(CMux::StateStream));
}

TEST(RelayPush, ConnectCheckAfterTenSecondsLosesToTheLimit)
{
    CaptureListener endpoint;
    Pusher p(&endpoint, true);
    ASSERT_TRUE(p.tickUntil([&] { return p.mux.pushState() == CMux::StateWaitConnect; }));
    ASSERT_TRUE(endpoint.waitForBytes(0, 0)); // the connect has completed by now
    p.now += 10001;
    p.mux.OnTimer();
    EXPECT_EQ(p.mux.pushState(), CMux::StateConnect);
    // A fresh attempt with the same address, without asking the agent again.
    ASSERT_TRUE(p.streaming());
    EXPECT_EQ(p.agent.requests().size(), 1);
}

TEST(RelayPush, EndpointThatGoesAwayIsAFailedSendNotADeadRelay)
{
    // The default action of SIGPIPE ends the process: this test only survives when sends on a
    // closed link fail quietly.
    std::signal(SIGPIPE, SIG_DFL);
    CaptureListener endpoint;
    Pusher p(&endpoint);
    ASSERT_TRUE(p.streaming());
    int64_t ms = 0;
    std::vector<uint8_t> frame = patternFrame(W, H, 0);
    auto post = [&](int n) {
        for (int i = 0; i < n; ++i) {
            fillPattern(frame.data(), W, H, static_cast<int>(ms / 50));
            p.mux.PostImgBuffer(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()),
                                ms += 50, PixelI420);
        }
    };
    post(3);
    ASSERT_TRUE(p.tickUntil([&] { return p.mux.queued() == 0; }));
    ASSERT_TRUE(endpoint.waitForBytes(0, 188));
    endpoint.dropConnection();

    // Frames keep coming while the relay finds out; the link's end frees what is queued.
    int queuedAtClose = -1;
    ASSERT_TRUE(p.tickUntil([&] {
        if (p.mux.pushState() == CMux::StateClose)
            queuedAtClose = p.mux.queued();
        else
            post(2);
        return queuedAtClose >= 0;
    }));
    EXPECT_GT(queuedAtClose, 0);
    p.mux.OnTimer();
    EXPECT_EQ(p.mux.queued(), 0);
    EXPECT_EQ(p.mux.pushState(), CMux::StateGetAddress);

    // A new address request, a new PUT on a new connection, and the stream goes on.
    ASSERT_TRUE(p.streaming());
    EXPECT_EQ(p.agent.requests().size(), 2);
    // Frame by frame, as an encoder that keeps up takes them, past the next key frame.
    for (int i = 0; i < 15; ++i) {
        post(1);
        ASSERT_TRUE(p.tickUntil([&] { return p.mux.queued() == 0; }));
    }
    const QByteArray put = putLine(endpoint.port(), kSuffix);
    ASSERT_TRUE(endpoint.waitForBytes(1, put.size() + 188));
    EXPECT_TRUE(endpoint.bytes(1).startsWith(put));
}

TEST(RelayPush, HealthyLinkOutlivesAMinuteAndAnIdleOneIsClosed)
{
    CaptureListener endpoint;
    Pusher p(&endpoint, true);
    ASSERT_TRUE(p.streaming());
    std::vector<uint8_t> frame = patternFrame(W, H, 0);
    // Three minutes of a link that takes every byte at once: one frame every 5 s.
    for (int i = 0; i < 36; ++i) {
        p.now += 5000;
        fillPattern(frame.data(), W, H, i);
        ASSERT_EQ(p.mux.PostImgBuffer(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()),
                                      p.now, PixelI420), 1);
        p.mux.OnTimer();
        ASSERT_EQ(p.mux.pushState(), CMux::StateStream) << "after " << (i + 1) * 5 << " s";
        EXPECT_EQ(p.mux.pendingBytes(), 0);
    }
    // The endpoint's listener counts a connection once it has taken it, later on a busy machine.
    EXPECT_TRUE(waitFor([&] { return endpoint.connections() >= 1; }, 10000));
    EXPECT_EQ(endpoint.connections(), 1);
    // Then nothing to send for over a minute: the link is given up.
    p.now += 60001;
    p.mux.OnTimer();
    EXPECT_EQ(p.mux.pushState(), CMux::StateClose);
}

TEST(RelayPush, WhileStreamingFramesTheEncoderIsBehindOnAreRefusedUncopied)
{
    CaptureListener endpoint;
    Pusher p(&endpoint);
    ASSERT_TRUE(p.streaming());
    std::vector<char> frame(W * H * 3 / 2, 16);
    // No ticks: the stream thread is held up, the frames keep coming. Two wait; the rest are
    // refused and leave the frame count alone.
    int64_t ms = 0;
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(p.mux.PostImgBuffer(frame.data(), static_cast<int>(frame.size()), ms += 50, PixelI420),
                  i < CMux::kEncoderBehind ? 1 : 0)
            << "frame " << i;
        EXPECT_LE(p.mux.queued(), CMux::kEncoderBehind);
    }
    EXPECT_EQ(p.mux.framesAccepted(), CMux::kEncoderBehind);
    // The encoder takes one: the next frame is taken again, the newest the segment holds.
    ASSERT_EQ(p.mux.OnMux(), 0);
    EXPECT_EQ(p.mux.queued(), CMux::kEncoderBehind - 1);
    EXPECT_EQ(p.mux.PostImgBuffer(frame.data(), static_cast<int>(frame.size()), ms += 50, PixelI420), 1);
    EXPECT_EQ(p.mux.queued(), CMux::kEncoderBehind);
    EXPECT_EQ(p.mux.framesAccepted(), CMux::kEncoderBehind + 1);
}

TEST(RelayPush, RefusingOrRejectingEndpointIsAskedForWithBackOffAndLoggedOnce)
{
    std::signal(SIGPIPE, SIG_DFL); // a rejected send must fail quietly, not end the process
    const struct { const char* what; bool rejecting; } cases[] = {
        {"connect refused", false},
        {"connection taken and closed at once", true},
    };
    for (const auto& c : cases) {
        RejectingListener rejecting;
        Pusher p(nullptr, true);
        p.agent.setPushTarget("127.0.0.1", c.rejecting ? rejecting.port() : freeLoopbackPort(), kSuffix);
        LogCapture log;
        std::vector<uint8_t> frame = patternFrame(W, H, 0);
        const int64_t start = p.now;
        int requestsAfterAMinute = -1;
        QStringList linesAfterAMinute;
        const LoadClock guard;
        int links = 0;  // links the muxer got up to streaming
        // Ten minutes on the muxer's clock; frames keep coming all along.
        while (p.now - start < 600000 && !guard.hasPassed(20000)) {
            p.mux.PostImgBuffer(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()), p.now,
                                PixelI420);
            const bool wasStreaming = p.mux.pushState() == CMux::StateStream;
            const int r = p.mux.OnTimer();
            if (!wasStreaming && p.mux.pushState() == CMux::StateStream) {
                ++links;
                // The endpoint closes each link it takes, on its own thread. The muxer's clock
                // waits for that: on a loaded machine the thread may come late, and ten seconds of
                // the fast clock (50 ms) would pass for a link that works.
                const LoadClock closing;
                while (rejecting.closed.load() < links && !closing.hasPassed(10000))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (requestsAfterAMinute < 0 && p.now - start >= 60000) {
                requestsAfterAMinute = p.agent.requests().size();
                linesAfterAMinute = log.taken();
            }
            // The muxer's time runs 200 times faster than the real one, which the kernel and the
            // endpoint's thread need for their part.
            p.now += std::max(r, 1);
            std::this_thread::sleep_for(std::chrono::microseconds(std::max(r, 1) * 5));
        }
        ASSERT_GE(p.now - start, 600000) << c.what << ": ran out of real time";
        if (c.rejecting) {
            EXPECT_GE(rejecting.accepted.load(), 5) << c.what;
        }
        EXPECT_GE(requestsAfterAMinute, 5) << c.what << ": it must keep trying";
        EXPECT_LE(requestsAfterAMinute, 15) << c.what;
        EXPECT_GE(p.agent.requests().size(), 50) << c.what << ": about 10 s apart later on";
        const QStringList lines = log.taken();
        EXPECT_LE(linesAfterAMinute.size(), 8) << c.what << ":\n" << linesAfterAMinute.join('\n').toStdString();
        EXPECT_EQ(lines.size(), linesAfterAMinute.size()) << c.what << ": the log grew:\n"
                                                          << lines.join('\n').toStdString();
    }
}

TEST(RelayPush, EachFrameLeavesWithItsOwnEncode)
{
    // No frame waits inside the encoder for later ones (x264's frame threads once held a dozen,
    // 0.65 s of picture): each encode puts that frame's packet on the link.
    CaptureListener endpoint;
    Pusher p(&endpoint);
    ASSERT_TRUE(p.streaming());
    for (int i = 0; i < 8; ++i) {
        std::vector<uint8_t> frame = patternFrame(W, H, i);
        ASSERT_EQ(p.mux.PostImgBuffer(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()),
                                      1000 + 50 * i, PixelI420), 1);
        ASSERT_EQ(p.mux.OnMux(), 0);
        const LoadClock t;
        size_t frames = 0;
        while ((frames = videoPesArrivals(endpoint.bytes(0), endpoint.arrivals(0)).size()) < size_t(i + 1)
               && !t.hasPassed(10000))  // a bound for a loaded machine: no later frame comes to push it out
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(frames, size_t(i + 1)) << "frame " << i << " is still inside the encoder";
    }
}

TEST(RelayPush, FullSendBufferLeavesOutWholeFramesNeverPartOfATsPacket)
{
    // A peer that stops reading: the socket's buffers fill, then the muxer's own 4 MiB. The
    // muxer's clock stands still, so only the buffer's size limits what waits.
    CaptureListener endpoint(0, 16384);
    endpoint.setPaused(true);
    Pusher p(&endpoint, true);
    ASSERT_TRUE(p.streaming());
    std::mt19937 rng(3);
    std::vector<char> noise(W * H * 3 / 2);
    int64_t ms = 1000;
    auto post = [&](int n) {
        for (int i = 0; i < n; ++i) {
            for (char& b : noise) b = static_cast<char>(rng());
            p.mux.PostImgBuffer(noise.data(), static_cast<int>(noise.size()), ms += 50, PixelI420);
            p.mux.OnTimer();
        }
    };
    const LoadClock t;
    while (p.mux.framesDropped() < 50 && !t.hasPassed(30000)) post(50);
    ASSERT_GE(p.mux.framesDropped(), 50) << "the buffer never filled";
    EXPECT_LE(p.mux.pendingBytes(), CMux::kSendBufferSize);
    // The peer reads again: the backlog drains and the stream goes on from a key frame.
    endpoint.setPaused(false);
    ASSERT_TRUE(p.tickUntil([&] { return p.mux.pendingBytes() == 0; }, 20000));
    const int64_t dropped = p.mux.framesDropped();
    post(30);
    EXPECT_LE(p.mux.framesDropped() - dropped, 12) << "it goes on at the next key frame";
    ASSERT_TRUE(p.tickUntil([&] { return p.mux.pendingBytes() == 0; }, 20000));
    p.mux.Stop();
    ASSERT_TRUE(endpoint.waitForClose(0, 20000));
    const QByteArray ts = afterPutHeader(endpoint.bytes(0));
    ASSERT_EQ(ts.size() % 188, 0);
    for (int off = 0; off < ts.size(); off += 188)
        ASSERT_EQ(ts.at(off), 0x47) << "TS packet cut before byte " << off;
    QTemporaryDir dir;
    QFile f(dir.filePath("full.ts"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ts);
    f.close();
    const ToolResult check = runTool("ffmpeg", {"-v", "error", "-i", dir.filePath("full.ts"), "-f", "null", "-"});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_TRUE(check.err.trimmed().isEmpty()) << check.err.toStdString();
}

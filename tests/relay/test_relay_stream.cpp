// What a viewer gets: the pushed stream captured and read back with ffprobe/ffmpeg, and the push
// against a real ffmpeg endpoint that is killed and started again.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <vector>

#include <QDir>
#include "tests/support/eventwait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "relay/agentlink.h"
#include "relay/cmux.h"
#include "relay/muxthread.h"
#include "tests/relay/relaytestkit.h"

namespace {

constexpr int W = 320, H = 240, FRAME = W * H * 3 / 2;
const char* const kSuffix = "live/cam_0.ts?device_id=dev1&camera_id=1";

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// One line per frame (or packet) of ffprobe's csv output.
QList<QByteArray> probeLines(const QString& file, const QString& entries, const char* section = "-show_frames")
{
    ToolResult r = runTool("ffprobe", {"-v", "error", "-select_streams", "v:0", section, "-show_entries", entries,
                                       "-of", "csv=p=0", file});
    QList<QByteArray> lines;
    for (const QByteArray& l : r.out.split('\n'))
        if (!l.trimmed().isEmpty())
            lines.append(l.trimmed().split(',').first()); // side data may follow on the line
    return lines;
}

QByteArray streamInfo(const QString& file)
{
    return runTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                               "stream=codec_name,profile,pix_fmt,width,height,r_frame_rate", "-of",
                               "default=nw=1", file})
        .out;
}

// Pushes `count` pattern frames through one muxer into a loopback capture and ends the stream
// the way the muxer's teardown does (encoder drained, trailer written).
QByteArray captureStream(int count)
{
    CaptureListener endpoint;
    FixedAgentLink agent;
    agent.setPushTarget("127.0.0.1", endpoint.port(), kSuffix);
    {
        CMux mux;
        mux.SetAgentLink(&agent);
        mux.Initialize(W, H, 1000000, 20, "127.0.0.1", 10431, "test", "1");
        mux.Start();
        const LoadClock t;
        while (mux.pushState() != CMux::StateStream && !t.hasPassed(10000))
            if (mux.OnTimer() > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::vector<uint8_t> frame(FRAME);
        for (int i = 0; i < count; ++i) {
            fillPattern(frame.data(), W, H, i);
            mux.PostImgBuffer(reinterpret_cast<const char*>(frame.data()), FRAME, 1700000000000 + 50 * i, PixelI420);
            mux.OnTimer();
        }
        mux.Release();
    }
    endpoint.waitForClose(0);
    return endpoint.bytes(0);
}

} // namespace

TEST(RelayStream, CapturedStreamIsBaselineH264ThatALateViewerDecodesAndMatchesTheSource)
{
    const int count = 60;
    QTemporaryDir dir;
    const QByteArray capture = captureStream(count);
    const QByteArray ts = afterPutHeader(capture);
    ASSERT_GT(ts.size(), 188 * 10);
    ASSERT_EQ(ts.size() % 188, 0);
    const QString file = dir.filePath("capture.ts");
    ASSERT_TRUE(writeFile(file, ts));

    const QByteArray info = streamInfo(file);
    for (const char* line : {"codec_name=h264", "profile=Constrained Baseline", "pix_fmt=yuv420p", "width=320",
                             "height=240", "r_frame_rate=20/1"})
        EXPECT_TRUE(info.contains(line)) << line << " in\n" << info.toStdString();

    // A key frame every 12 frames, and only there.
    const QList<QByteArray> keys = probeLines(file, "frame=key_frame");
    ASSERT_EQ(keys.size(), count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(keys[i], i % 12 == 0 ? "1" : "0") << "frame " << i;

    // PAT (pid 0) goes out again with each key frame, not only at the start.
    int pats = 0;
    for (int off = 0; off + 188 <= ts.size(); off += 188)
        if ((((uint8_t(ts[off + 1]) & 0x1f) << 8) | uint8_t(ts[off + 2])) == 0)
            ++pats;
    EXPECT_GE(pats, count / 12);

    // A viewer joining anywhere in the stream decodes from at most 12 frames later on.
    const QList<QByteArray> packets = probeLines(file, "packet=pos", "-show_packets");
    ASSERT_EQ(packets.size(), count);
    const QList<QByteArray> all = probeLines(file, "frame=pts");
    for (int joinAt : {1, 5, 11, 13, 30, 47}) {
        const int cut = packets[joinAt].toInt() + 100; // inside frame joinAt's first packet
        const QString late = dir.filePath(QString("late%1.ts").arg(joinAt));
        ASSERT_TRUE(writeFile(late, ts.mid(cut)));
        const QList<QByteArray> frames = probeLines(late, "frame=pts");
        ASSERT_FALSE(frames.isEmpty()) << "joined at " << joinAt;
        const int first = all.indexOf(frames.first());
        EXPECT_GT(first, joinAt);
        EXPECT_LE(first - joinAt, 12) << "joined at " << joinAt;
        EXPECT_EQ(frames.size(), count - first);
    }

    // Decoded pictures against the posted ones.
    const QString yuv = dir.filePath("decoded.yuv");
    ToolResult dec = runTool("ffmpeg", {"-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "yuv420p", yuv});
    ASSERT_EQ(dec.exitCode, 0) << dec.err.toStdString();
    QFile f(yuv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray decoded = f.readAll();
    ASSERT_EQ(decoded.size(), count * FRAME);
    double worst = 99;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> src = patternFrame(W, H, i);
        worst = std::min(worst, psnr(src.data(), reinterpret_cast<const uint8_t*>(decoded.constData()) + i * FRAME,
                                     FRAME));
    }
    EXPECT_GT(worst, 35.0);
    std::printf("lowest PSNR over %d frames: %.2f dB\n", count, worst);
}

TEST(RelayStream, FfmpegEndpointKilledAndStartedAgainGetsTheStreamBack)
{
    std::signal(SIGPIPE, SIG_DFL);
    QTemporaryDir dir;
    FixedAgentLink agent;
    auto startEndpoint = [&](QProcess& p, int port, const QString& out) {
        p.start("ffmpeg", {"-nostdin", "-v", "error", "-f", "mpegts", "-i",
                           QString("tcp://127.0.0.1:%1?listen=1").arg(port), "-c", "copy", out});
        return processStarted(p, 5000);
    };
    const int port1 = freeLoopbackPort();
    int port2 = freeLoopbackPort(); // a new address for the second endpoint
    while (port2 == port1)
        port2 = freeLoopbackPort();
    QProcess first, second;
    ASSERT_TRUE(startEndpoint(first, port1, dir.filePath("first.ts")));
    agent.setPushTarget("127.0.0.1", port1, kSuffix);

    MuxThread relay("1", "test", "127.0.0.1", 10431, W, H, 1000000, 20, &agent);
    relay.stream();
    std::thread thread([&] { relay.run(); });
    std::vector<uint8_t> frame(FRAME);
    int index = 0;
    // Frames at five times the real rate; the slot grid takes them by their own times. The
    // endpoint studies about 5 s of stream before it writes anything, so feed until its file
    // grows, then a little more.
    auto feedUntilWritten = [&](const QString& file) {
        int more = -1;
        for (const LoadClock feeding; !feeding.hasPassed(30000) && more != 0; ++index) {
            fillPattern(frame.data(), W, H, index);
            relay.mux()->PostImgBuffer(reinterpret_cast<const char*>(frame.data()), FRAME,
                                       1700000000000 + 50 * index, PixelI420);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (more > 0)
                --more;
            else if (more < 0 && QFileInfo(file).size() > 0)
                more = 40;
        }
        return more == 0;
    };
    const bool firstWritten = feedUntilWritten(dir.filePath("first.ts"));
    first.kill(); // the endpoint dies; what it wrote so far stays readable
    ASSERT_TRUE(processFinished(first, 10000));
    agent.setPushTarget("127.0.0.1", port2, kSuffix);
    const int asked = agent.requests().size();
    const bool started = startEndpoint(second, port2, dir.filePath("second.ts"));
    const bool secondWritten = started && feedUntilWritten(dir.filePath("second.ts"));
    relay.stop(); // the link closes: the second endpoint sees the end of its input
    thread.join();
    ASSERT_TRUE(firstWritten && secondWritten);
    ASSERT_TRUE(processFinished(second, 10000)) << "endpoint did not see the end of the stream";
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_GT(agent.requests().size(), asked);

    // The killed endpoint's file ends where the kill cut it, inside its last packet: that packet
    // is left out; everything before it must decode cleanly, as all of the second must.
    const QList<QByteArray> firstPackets = probeLines(dir.filePath("first.ts"), "packet=pos", "-show_packets");
    ASSERT_GT(firstPackets.size(), 1);
    QFile killed(dir.filePath("first.ts"));
    ASSERT_TRUE(killed.resize(firstPackets.last().toLongLong()));
    for (const char* name : {"first.ts", "second.ts"}) {
        const QString file = dir.filePath(name);
        const QByteArray info = streamInfo(file);
        EXPECT_TRUE(info.contains("codec_name=h264")) << name << ": " << info.toStdString();
        EXPECT_TRUE(info.contains("width=320")) << name;
        const QList<QByteArray> frames = probeLines(file, "frame=key_frame");
        EXPECT_GE(frames.size(), 60) << name;
        EXPECT_EQ(frames.value(0), "1") << name << " starts with a key frame";
        ToolResult check = runTool("ffmpeg", {"-v", "error", "-i", file, "-f", "null", "-"});
        EXPECT_EQ(check.exitCode, 0) << name;
        EXPECT_TRUE(check.err.trimmed().isEmpty()) << name << ": " << check.err.toStdString();
    }
}

// The muxer's frame queue, pixel conversions, refused push answers and the stream thread's end:
// everything that needs no network.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <QJsonArray>
#include <QJsonObject>

#include "relay/agentlink.h"
#include "relay/cmux.h"
#include "relay/muxthread.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

constexpr int W = 64, H = 48, I420 = W * H * 3 / 2;

struct Muxer {
    CMux mux;
    FixedAgentLink agent;
    explicit Muxer(int w = W, int h = H)
    {
        mux.SetAgentLink(&agent);
        mux.Initialize(w, h, 1000000, 20, "127.0.0.1", 10431, "test", "1");
    }
};

} // namespace

TEST(RelayQueue, SlotGridAcceptsOneFramePerSlotAndWaitsOutAClockSetBack)
{
    Muxer m;
    std::vector<char> frame(I420, 16);
    // ms -> kept? at 20 frames a second (50 ms slots, rounded to the nearest point)
    const struct { int64_t ms; int kept; } cases[] = {
        {24, 1},  // slot 0, the first frame
        {24, 0},  // same slot
        {25, 1},  // slot 1
        {74, 0},  // still slot 1
        {75, 1},  // slot 2
        {10, 0},  // clock set back: refused ...
        {124, 0}, // ... until it passes the last accepted slot
        {125, 1}, // slot 3
    };
    for (const auto& c : cases)
        EXPECT_EQ(m.mux.PostImgBuffer(frame.data(), I420, c.ms, PixelI420), c.kept) << "ms " << c.ms;
    EXPECT_EQ(m.mux.framesAccepted(), 4);
    EXPECT_EQ(m.mux.queued(), 1) << "no push yet: only the newest frame is kept";
}

TEST(RelayQueue, WithoutAPushOnlyTheNewestFrameIsHeld)
{
    // Nobody watches before the link stands: an hour without an endpoint must not pile up frames.
    Muxer m;
    std::vector<char> frame(I420, 16);
    for (int i = 0; i < 60; ++i) {
        frame[0] = static_cast<char>(i);
        EXPECT_EQ(m.mux.PostImgBuffer(frame.data(), I420, 50 * i, PixelI420), 1);
        EXPECT_EQ(m.mux.queued(), 1);
    }
    EXPECT_EQ(m.mux.framesAccepted(), 60);
}

TEST(RelayQueue, RefusesFramesShorterThanTheirLayout)
{
    Muxer m;
    std::vector<char> frame(W * H * 3, 16);
    const struct { char type; int size; } shortFrames[] = {
        {PixelI420, I420 - 1}, {PixelNv12, I420 - 1}, {PixelMono8, W * H - 1}, {PixelRgb24, W * H * 3 - 1}};
    int64_t ms = 0;
    for (const auto& c : shortFrames)
        EXPECT_EQ(m.mux.PostImgBuffer(frame.data(), c.size, ms += 50, c.type), 0) << int(c.type);
    EXPECT_EQ(m.mux.PostImgBuffer(nullptr, I420, ms += 50, PixelI420), 0);
    EXPECT_EQ(m.mux.PostImgBuffer(frame.data(), W * H, ms += 50, PixelMono8), 1);
    EXPECT_EQ(m.mux.queued(), 1);
}

TEST(RelayQueue, EmptyQueueLeavesTheEncoderAlone)
{
    Muxer m;
    EXPECT_EQ(m.mux.OnMux(), 1);
}

TEST(RelayQueue, MuxerWhoseEncoderCannotOpenStaysIdleAndRefusesFrames)
{
    // x264 takes no odd sizes for 4:2:0.
    Muxer m(33, 33);
    std::vector<char> frame(33 * 33 * 2, 16);
    EXPECT_FALSE(m.mux.ready());
    EXPECT_EQ(m.mux.PostImgBuffer(frame.data(), static_cast<int>(frame.size()), 0, PixelI420), 0);
    m.mux.Start();
    EXPECT_EQ(m.mux.OnTimer(), 10);
    EXPECT_EQ(m.mux.pushState(), CMux::StateIdle);
    EXPECT_TRUE(m.agent.requests().isEmpty());
}

TEST(RelayConvert, PlanesLandAtTheirRowsWhateverTheLineStride)
{
    const int w = 6, h = 4;
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    ASSERT_EQ(av_frame_get_buffer(f, 32), 0);
    ASSERT_GT(f->linesize[0], w); // the case where a packed block copy would go wrong

    std::vector<char> grey(w * h);
    for (int i = 0; i < w * h; ++i)
        grey[i] = static_cast<char>(i);
    CMux::MONO82YUV(grey.data(), w, h, f);
    EXPECT_EQ(f->data[0][2 * f->linesize[0] + 5], 17);
    EXPECT_EQ(f->data[1][1 * f->linesize[1] + 2], 128);
    EXPECT_EQ(f->data[2][0], 128);

    // NV12: luma, then U,V pairs; U first.
    std::vector<char> nv12(w * h * 3 / 2, 0);
    for (int i = 0; i < w * h / 2; i += 2) {
        nv12[w * h + i] = static_cast<char>(10 + i);
        nv12[w * h + i + 1] = static_cast<char>(100 + i);
    }
    CMux::YUV420SP2YUV420P(nv12.data(), w, h, f);
    EXPECT_EQ(f->data[1][0], 10);
    EXPECT_EQ(f->data[2][0], 100);
    EXPECT_EQ(f->data[1][1 * f->linesize[1] + 0], 16); // second chroma row: pair 3
    EXPECT_EQ(f->data[2][1 * f->linesize[2] + 2], 110);

    // RGB, bottom row first: a red bottom row and white elsewhere.
    std::vector<char> rgb(w * h * 3, static_cast<char>(255));
    for (int x = 0; x < w; ++x) {
        rgb[3 * x + 1] = 0;
        rgb[3 * x + 2] = 0;
    }
    CMux::RGB2YUV(rgb.data(), w, h, f);
    EXPECT_EQ(f->data[0][0], 235);                        // top: white
    EXPECT_EQ(f->data[0][(h - 1) * f->linesize[0]], 82);  // bottom: red
    EXPECT_EQ(f->data[1][0], 128);                        // white has no colour
    EXPECT_EQ(f->data[2][1 * f->linesize[2]], 240);       // red's V, from the bottom row
    av_frame_free(&f);
}

TEST(RelayPushAddress, UnusableAnswersKeepAskingEverySecond)
{
    const QJsonObject good{{"cdnip", "127.0.0.1"}, {"cdnport", 9000}, {"suffix", "live/a.ts"}};
    auto with = [&](const char* key, const QJsonValue& v) {
        QJsonObject r = good;
        r[key] = v;
        return QJsonObject{{"result", r}};
    };
    const struct { const char* what; bool reachable; QJsonObject answer; } cases[] = {
        {"agent unreachable", false, {}},
        {"result not an object", true, QJsonObject{{"result", QJsonArray{1}}}},
        {"no result", true, QJsonObject{{"cdnip", "127.0.0.1"}}},
        {"cdnip missing", true, with("cdnip", QJsonValue())},
        {"cdnip a number", true, with("cdnip", 127)},
        {"cdnip no IPv4 address", true, with("cdnip", "localhost")},
        {"empty suffix", true, with("suffix", "")},
        {"suffix over 511 bytes", true, with("suffix", QString(512, 'a'))},
        {"suffix with a line break", true, with("suffix", "a\r\nX-Evil: 1")},
    };
    for (const auto& c : cases) {
        Muxer m;
        m.agent.setAnswer(c.reachable, c.answer);
        m.mux.Start();
        EXPECT_FALSE(m.mux.GetCdn()) << c.what;
        EXPECT_EQ(m.mux.OnTimer(), 1000) << c.what;
        EXPECT_EQ(m.mux.pushState(), CMux::StateGetAddress) << c.what;
    }
    Muxer ok;
    ok.agent.setAnswer(true, QJsonObject{{"result", good}});
    EXPECT_TRUE(ok.mux.GetCdn());
    // A suffix of exactly 511 bytes still fits.
    ok.agent.setAnswer(true, with("suffix", QString(511, 'a')));
    EXPECT_TRUE(ok.mux.GetCdn());
}

TEST(RelayThread, StopEndsTheThreadFreesTheQueueAndRefusesFrames)
{
    FixedAgentLink agent; // unreachable: the push never starts, so only the newest frame is held
    MuxThread t("1", "test", "127.0.0.1", 10431, W, H, 1000000, 20, &agent);
    t.stream();
    std::thread th([&] { t.run(); });
    std::vector<char> frame(I420, 16);
    for (int i = 0; i < 60; ++i)
        t.mux()->PostImgBuffer(frame.data(), I420, 50 * i, PixelI420);
    EXPECT_EQ(t.mux()->queued(), 1);
    t.stop(); // wakes the thread out of its back-off wait
    th.join();
    EXPECT_EQ(t.mux()->queued(), 0);
    EXPECT_EQ(t.mux()->PostImgBuffer(frame.data(), I420, 50 * 100, PixelI420), 0);
}

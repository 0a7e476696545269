// The station's screen, streamed end to end: a station-side publisher with a known picture, the
// stand-in agent, vidrelay and an ffmpeg endpoint; the received stream is probed and decoded and
// compared with the picture.
#include "relaytestkit.h"
#include "remote/kdz_netmn.h"
#include "remote/screenpublisher.h"
#include "tests/support/eventwait.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/tempworkdir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <opencv2/imgproc.hpp>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

namespace {
// Broad colour fields: a picture that survives H.264 at 1 Mbit/s with a high PSNR.
class Pattern : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const int w = width(), h = height();
        p.fillRect(0, 0, w / 2, h / 2, QColor(200, 40, 40));
        p.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(40, 180, 60));
        p.fillRect(0, h / 2, w / 2, h - h / 2, QColor(30, 60, 200));
        p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(230, 230, 90));
    }
};

}

TEST(RelayEndToEnd, StationScreenReachesTheEndpointDecodable)
{
    ASSERT_EQ(qEnvironmentVariable("MOLDEYE_IN_NETNS"), QStringLiteral("1")) << "needs its own namespaces";
    TempWorkDir wd;
    FakeShellRunner shell;  // the station's killall and agent start are only recorded
    qputenv("MOLDEYE_SYSV_KEY_PATH", wd.path().toLocal8Bit());
    const int agentPort = freeLoopbackPort();
    const int endpointPort = freeLoopbackPort();
    qputenv("MOLDEYE_AGENT_PORT", QByteArray::number(agentPort));
    wd.write("cnt_net/config.json", "{\"device_worknetfunc\": true, \"device_workvideo\": true}");
    wd.write("agent-script.json", QJsonDocument(QJsonObject{{"pushurl", QJsonObject{{"cdnip", "127.0.0.1"},
                                                                                    {"cdnport", endpointPort},
                                                                                    {"suffix", "live"}}}})
                                      .toJson());

    const QString bin = qEnvironmentVariable("ME_BINARY_DIR");
    QProcess endpoint;
    endpoint.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endpoint.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "mpegts", "-i",
                                              QStringLiteral("tcp://127.0.0.1:%1?listen=1").arg(endpointPort), "-c",
                                              "copy", wd.file("out.ts")});
    ASSERT_TRUE(endpoint.waitForStarted(5000));
    QProcess agent;
    agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    agent.start(bin + "/tools/agent/netbeacon", {"--port", QString::number(agentPort), "--script",
                                                  wd.file("agent-script.json"), "--log", wd.file("agent.jsonl")});
    ASSERT_TRUE(agent.waitForStarted(5000));
    processEventsFor(300);

    // The station side: the screen is a known picture of the primary screen's size.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    Pattern pattern;
    pattern.setAttribute(Qt::WA_DontShowOnScreen);
    pattern.setFixedSize(screen.size());
    pattern.show();
    VideoThread::setScreenSource([&] { return &pattern; });
    KDZ_NETMN* client = KDZ_NETMN::instance();
    client->startAgent();
    ASSERT_TRUE(processEventsUntil([&] { return client->linkState() == 1; }, 15000)) << "agent link never came up";

    QProcess relay;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    relay.setProcessEnvironment(env);
    relay.setWorkingDirectory(wd.path());
    relay.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    relay.start(bin + "/relay/vidrelay", QStringList());
    ASSERT_TRUE(relay.waitForStarted(5000));
    processEventsFor(9000);  // the endpoint reads some seconds of stream before it writes anything
    EXPECT_EQ(relay.state(), QProcess::Running);
    relay.kill();
    relay.waitForFinished(5000);
    EXPECT_TRUE(endpoint.waitForFinished(20000)) << "the endpoint ends when the relay's link closes";
    client->setFlags(false, false);
    client->startAgent();  // networking off: writer stopped, frame removed (ipcrm only recorded)
    for (const SharedFrameRecord& r : client->sharedFrames) {
        shmctl(r.shmid, IPC_RMID, nullptr);
        semctl(r.semid, 0, IPC_RMID);
    }
    agent.kill();
    agent.waitForFinished(5000);

    ASSERT_TRUE(QFile::exists(wd.file("out.ts")));
    const ToolResult probe = runTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                 "stream=codec_name,profile,pix_fmt,width,height", "-of",
                                                 "default=noprint_wrappers=1", wd.file("out.ts")});
    ASSERT_EQ(probe.exitCode, 0) << probe.err.toStdString();
    EXPECT_TRUE(probe.out.contains("codec_name=h264")) << probe.out.toStdString();
    EXPECT_TRUE(probe.out.contains("pix_fmt=yuv420p"));
    EXPECT_TRUE(probe.out.contains(QByteArray("width=") + QByteArray::number(screen.width())));
    EXPECT_TRUE(probe.out.contains(QByteArray("height=") + QByteArray::number(screen.height())));

    // The last decoded frame against the picture's own I420 form.
    const ToolResult decoded = runTool("ffmpeg", {"-v", "error", "-i", wd.file("out.ts"), "-f", "rawvideo",
                                                  "-pix_fmt", "yuv420p", "-"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err.toStdString();
    const int frameBytes = screen.width() * screen.height() * 3 / 2;
    ASSERT_GE(decoded.out.size(), frameBytes);
    QImage grab = pattern.grab().toImage().convertToFormat(QImage::Format_RGB32);
    cv::Mat bgra(grab.height(), grab.width(), CV_8UC4, grab.bits(), size_t(grab.bytesPerLine())), i420;
    cv::cvtColor(bgra, i420, cv::COLOR_BGRA2YUV_I420);
    const auto* last = reinterpret_cast<const uint8_t*>(decoded.out.constData()) + decoded.out.size() - frameBytes;
    const double db = psnr(last, i420.data, size_t(frameBytes));
    EXPECT_GT(db, 35.0);
    std::printf("end to end: %d frames decoded, PSNR of the last %.1f dB\n", int(decoded.out.size() / frameBytes), db);
}

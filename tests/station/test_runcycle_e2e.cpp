// The detection cycle through real parts: the station as a child process on a private X server in
// this test's network namespace, the simulated IO board on a pseudo-terminal, one simulated camera
// serving textured mould pictures from files. A clean mould lets the machine clamp; a stuck part
// withholds the clamp, pulses the NG output of its ROI and stops on the alarm, which a clean mould
// and the closing safety door lift again. The record and the alarm image folder are read back.
#include "tests/support/eventwait.h"
#include "tests/support/sqlitecli.h"
#include "tests/support/stationprocess.h"
#include "tests/support/tempworkdir.h"
#include "tools/ioboard/simioboard.h"
#include "tools/scenes/mouldscene.h"
#include "view/viewbuffers.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <chrono>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QImage greyImage(const cv::Mat& m)
{
    QImage image(m.cols, m.rows, QImage::Format_Grayscale8);
    for (int y = 0; y < m.rows; ++y) std::memcpy(image.scanLine(y), m.ptr(y), std::size_t(m.cols));
    return image;
}

// The output words the station sent (command 1), in order, without repeats.
std::vector<int> outputWords(const SimIoBoard& board)
{
    std::vector<int> words;
    for (const SimIoBoard::Command& c : board.commands())
        if (c.command == 1 && (words.empty() || words.back() != c.value)) words.push_back(c.value);
    return words;
}

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Every command since the board's log was cleared, with its time from `since`: the order tells a
// word the station still owed the last cycle from one it gave this one.
std::string boardLog(const SimIoBoard& board, qint64 since)
{
    std::string log;
    for (const SimIoBoard::Command& c : board.commands())
        if (c.command != 2) log += " [" + std::to_string(c.ms - since) + " ms: " + std::to_string(c.command) + " 0x" + QByteArray::number(c.value, 16).toStdString() + "]";
    return log;
}

constexpr int kClamp = 1 << 0;
constexpr int kEjector = 1 << 1;
constexpr int kAlarmIdle = 1 << 2;  // the alarm output is inverted by default: 1 means off
constexpr int kNgOutput5 = 1 << 5;  // the ROI's NG output 1 is output 5

}  // namespace

TEST(RunCycleE2E, StuckPartWithholdsTheClampAndPulsesItsNgOutput)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the test's private X server";
    TempWorkDir wd(true);
    const QRect area = QGuiApplication::primaryScreen()->geometry();

    // The mould face and two shots of it: clean, and with a part stuck in the middle.
    const cv::Size size(640, 480);
    const cv::Mat faceF = mouldscene::face(size, mouldscene::kFine, 7);
    const cv::Point2f centre(size.width / 2.0f, size.height / 2.0f);
    const cv::Mat clean = mouldscene::shoot(faceF, centre, mouldscene::Shot{}, 8);
    cv::Mat stuckF = faceF.clone();
    cv::RNG rng(9);
    mouldscene::stuckPart(stuckF, cv::Point(size.width / 2, size.height / 2), 60, 60, rng);
    const cv::Mat stuck = mouldscene::shoot(stuckF, centre, mouldscene::Shot{}, 8);
    QDir().mkpath(wd.file(QStringLiteral("frames")));
    ASSERT_TRUE(greyImage(clean).save(wd.file(QStringLiteral("frames/clean.png"))));
    ASSERT_TRUE(greyImage(stuck).save(wd.file(QStringLiteral("frames/stuck.png"))));
    auto show = [&](const char* which) {
        // Renamed over the camera's file: the camera never reads half a picture.
        const QString next = wd.file(QStringLiteral("frames/next.png"));
        QFile::remove(next);
        QFile::copy(wd.file(QStringLiteral("frames/%1.png").arg(QLatin1String(which))), next);
        return std::rename(next.toLocal8Bit().constData(), wd.file(QStringLiteral("frames/cam1.png")).toLocal8Bit().constData()) == 0;
    };
    ASSERT_TRUE(show("clean"));
    // The clean mould is the template of both passes.
    for (const char* folder : {"cammer11", "cammer12"})
        ASSERT_TRUE(saveFrameImage(wd.file(QStringLiteral("%1/template0.bmp").arg(QLatin1String(folder))), clean.data,
                                   size.width, size.height, false));

    // Standard machine, Prod and Mold passes without delay and debounce, Prod NG sorted out by a
    // 0.5 s pulse, no re-check; English texts. One defect ROI over the middle of the picture on
    // each pass (screen coordinates), driving NG output 1.
    const QString param = wd.file(QStringLiteral("PARAM.db"));
    const QString roi = QStringLiteral("3 25 100 0 1 1 0 %1 %2 %3 %4")
                            .arg(area.width() / 4)
                            .arg(area.height() / 4)
                            .arg(area.width() * 3 / 4)
                            .arg(area.height() * 3 / 4);
    const QString statements =
        QStringLiteral("update sysparam set value='0 1 0 -1 0 0 0 1 0' where name='system1';"
                       "update sysparam set value='0 1 3 5 5 0 1 0 0 0 0 0 1 0 40 0 0 0' where name='system2';"
                       "update sysparam set value='0 3 100' where name='system4';"
                       "create table if not exists cammer0(name TEXT, value TEXT);"
                       "delete from cammer0;"
                       "insert into cammer0 values('detect0', '1 0 0 0 0 0 0 0 0');"
                       "insert into cammer0 values('detect1', '1 0 0 0 0 0 0 0 0');"
                       "insert into cammer0 values('ROI0-0', '%1');"
                       "insert into cammer0 values('ROI1-0', '%1');")
            .arg(roi);
    ASSERT_EQ(sqliteRun(param, statements), 0);
    ASSERT_EQ(sqlite(param, QStringLiteral("select value from cammer0 where name='ROI1-0'")), roi);
    const int recordsBefore = sqlite(wd.file(QStringLiteral("RECORD.db")), QStringLiteral("select count(*) from RECORD")).toInt();

    SimIoBoard board(wd.file(QStringLiteral("ttyS0")));
    ASSERT_TRUE(board.plug());
    QProcess station;
    QProcessEnvironment env = stationprocess::environment(wd);
    env.insert(QStringLiteral("MOLDEYE_SIM_CAMERA_FRAMES"), wd.file(QStringLiteral("frames")));
    ASSERT_TRUE(stationprocess::start(station, QStringLiteral(MOLDEYE_BIN), wd, env));
    // The simulated camera makes the station ask whether to clear the stored serial numbers: No.
    const bool up = waitFor(
        [&] {
            if (board.count(2) > 20) return true;
            stationprocess::tapStartQuestionNo(wd);
            return false;
        },
        60000);
    ASSERT_TRUE(up) << "the station did not come up and poll the board";
    // The station has read the board's inputs as they are now: it polled them a few times more.
    auto inputsRead = [&] {
        const int polls = board.count(2);
        return waitFor([&] { return board.count(2) >= polls + 3; }, 10000);
    };
    ASSERT_TRUE(inputsRead());

    // A clean mould: the cycle start withholds clamp and ejector, the two OK passes give them back.
    // Start-up leaves the clamp blocked until a clean Mold pass has looked at the mould: the cycle
    // start may find it blocked already.
    const int beforeCycle = int(board.outputs());
    board.clearCommands();
    board.setInputs(0x1);
    ASSERT_TRUE(waitFor([&] { return (board.outputs() & (kClamp | kEjector)) == 0 && !outputWords(board).empty(); }, 10000))
        << "outputs 0x" << std::hex << board.outputs();
    std::vector<int> words = outputWords(board);
    QString sent;
    for (int w : words) sent += QStringLiteral(" 0x%1").arg(w, 0, 16);
    EXPECT_TRUE((beforeCycle & kClamp) || std::any_of(words.begin(), words.end(), [](int w) { return (w & kClamp) != 0; }))
        << "the clamp was not withheld at the cycle start; words:" << sent.toStdString();
    board.setInputs(0x0);
    // The clean cycle ends with clamp and ejector given back. Until then its word is still owed: on a
    // crowded machine it came after the next cycle had begun and read as freed during that one.
    ASSERT_TRUE(waitFor([&] { return int(board.outputs()) == kAlarmIdle; }, 10000))
        << "the clean mould did not give the clamp back; outputs 0x" << std::hex << board.outputs();
    ASSERT_TRUE(inputsRead());

    // A stuck part: the Prod pass pulses NG output 5 and the ejector block, the Mold pass keeps the
    // clamp withheld and stops on the alarm.
    // The camera reads its file again at the next grab, which the cycle start asks for.
    ASSERT_TRUE(show("stuck"));
    board.clearCommands();
    const qint64 stuckStart = steadyMs();
    board.setInputs(0x1);
    ASSERT_TRUE(waitFor(
        [&] {
            words = outputWords(board);
            bool pulsed = false, ended = false;
            for (int w : words) {
                if (w & kNgOutput5) pulsed = true;
                else if (pulsed) ended = true;
            }
            return ended;
        },
        10000))
        << "no NG output pulse; board log:" << boardLog(board, stuckStart) << "\nthe station's log:\n"
        << wd.read(QStringLiteral("cnt_net/workspace/LOG/log.txt")).constData();
    EXPECT_TRUE(waitFor(
        [&] {
            words = outputWords(board);
            return std::any_of(words.begin(), words.end(), [](int w) { return (w & kAlarmIdle) == 0; });
        },
        10000))
        << "the alarm was not raised";
    EXPECT_TRUE(board.outputs() & kClamp) << "the clamp is allowed with a part stuck in the mould";
    bool allowed = false;
    for (int w : words) {
        EXPECT_TRUE(w & kClamp) << "the clamp was allowed during the stuck cycle: 0x" << std::hex << w << "; board log:" << boardLog(board, stuckStart);
        allowed = allowed || !(w & kClamp);
    }
    // Seen once in many runs: the station's own account of that cycle is what tells why.
    if (allowed) ADD_FAILURE() << "the station's log:\n" << wd.read(QStringLiteral("cnt_net/workspace/LOG/log.txt")).constData();
    EXPECT_TRUE(waitFor(
        [&] {
            return sqlite(wd.file(QStringLiteral("RECORD.db")), QStringLiteral("select count(*) from RECORD where remarks like '%Alarm%'"))
                       .toInt() >= 1;
        },
        10000))
        << "no alarm row in the record";
    // The alarm stop on screen, for a look.
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QDir(qEnvironmentVariable("ME_BINARY_DIR")).filePath(QStringLiteral("runcycle-alarm-stop.png")));

    // The part is taken out and the safety door closes: the pass is detected again, the stop ends
    // and the machine may clamp again.
    ASSERT_TRUE(show("clean"));
    board.setInputs(0x2);
    EXPECT_TRUE(waitFor([&] { return int(board.outputs()) == kAlarmIdle; }, 10000))
        << "outputs 0x" << std::hex << board.outputs();

    // The NG image of the Prod pass was written once the stop was lifted.
    bool ngImage = false;
    EXPECT_TRUE(waitFor(
        [&] {
            QDirIterator it(wd.file(QStringLiteral("alarmimage/camera1/detect1/NG")), QDir::Files, QDirIterator::Subdirectories);
            ngImage = it.hasNext();
            return ngImage;
        },
        10000))
        << "no NG image under ./alarmimage";
    const int recordsAfter = sqlite(wd.file(QStringLiteral("RECORD.db")), QStringLiteral("select count(*) from RECORD")).toInt();
    EXPECT_GT(recordsAfter, recordsBefore);

    stationprocess::stop(station);
}

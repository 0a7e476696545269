// The clamp is freed only on fresh evidence, tried from outside as an operator and a maintainer
// would: the real station on a private X server with the factory PARAM.db of the working-directory
// template, two simulated network cameras in the rig's peer namespaces showing mould pictures (a
// part is put into the mould by swapping a camera's picture file; a camera is made to vanish by
// killing it by its process id), the simulated IO board on a pty driving the machine's signals, and
// the operator's taps on the X server where the station's screen probe places its buttons.
// Afterwards the board's own command log is read: no output word may let the machine clamp while
// a part is in the mould, and the clean mould at the end of each row must be freed (a station that
// blocks everything passes nothing here).
#include "app/languagetable.h"
#include "tests/support/eventwait.h"
#include "tests/support/netnsrig.h"
#include "tests/support/sqlitecli.h"
#include "tests/support/stationprocess.h"
#include "tests/support/tempworkdir.h"
#include "tools/ioboard/simioboard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

static ::testing::Environment* const gGuard = ::testing::AddGlobalTestEnvironment(new NetnsGuard);

namespace {

const QString kLog = QStringLiteral("cnt_net/workspace/LOG/log.txt");
constexpr int kClampBit = 1 << 0;  // on: clamping not allowed
constexpr int kAlarmBit = 1 << 2;  // the alarm output is active low as shipped: 0 means alarm
constexpr quint32 kMouldOpen = 1u << 0;
constexpr quint32 kDoorClosed = 1u << 1;
// The factory language: the operator's buttons are found by their Simplified Chinese texts.
constexpr int kRowDontDetect = 47;
constexpr int kRowYes = 122;
constexpr int kRowNo = 123;

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString text(int row) { return LanguageTable[row * kLanguageCount + kLangSimplifiedChinese].trimmed(); }

int runIn(const QString& dir, const QString& program, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, args);
    return p.waitForFinished(loadScaledMs(60000)) ? p.exitCode() : -1;
}

// One station with its peers: the working directory, the cameras, the board and the process.
class Rig {
public:
    Rig()
    {
        area = QGuiApplication::primaryScreen()->geometry();
        pics = wd.file(QStringLiteral("pics"));
        probe = stationprocess::probeDir(wd);
        QDir().mkpath(pics);
        t0 = steadyMs();
    }
    ~Rig()
    {
        stationprocess::stop(station);
        for (auto& c : cams)
            if (c) c->stop();
    }

    // Mould pictures, and what the run command sets on the factory settings: the template and two
    // defect ROIs on each camera's Mold pass (the pass the mould opening starts).
    bool setUp()
    {
        if (runIn(wd.path(), QStringLiteral(MOULDPICS), {pics}) != 0) return false;
        const QString setup = QStringLiteral("source \"$ME_SOURCE_DIR/scripts/simpeers.sh\" && sim_station_setup pics %1 %2 2")
                                  .arg(area.width())
                                  .arg(area.height());
        return runIn(wd.path(), QStringLiteral("bash"), {QStringLiteral("-c"), setup}) == 0 && board.plug();
    }

    // Camera `cam` shows `picture` from now on, and the station has had a few pictures of it.
    bool show(int cam, const QString& picture)
    {
        const int before = picturesSent(cam);
        const QString target = wd.file(QStringLiteral("netcam-%1.png").arg(cam));
        QFile::remove(target + ".new");
        if (!QFile::copy(QDir(pics).filePath(picture), target + ".new") ||
            std::rename(qPrintable(target + ".new"), qPrintable(target)) != 0)
            return false;
        if (!cams[cam] || cams[cam]->pid() == 0) return true;  // off: it shows the file when it starts
        // The camera says when it took the file and when the station has had it twice.
        return waitFor([&] { return picturesSent(cam) > before; }, loadScaledMs(20000));
    }
    bool startCamera(int cam)
    {
        cams[cam] = std::make_unique<netnsrig::Background>();
        return cams[cam]->start(netnsrig::inPeer(cam, {QStringLiteral(NETCAMUDP), "--ip", netnsrig::peerIp(cam), "--serial",
                                                       QStringLiteral("SIMCAM000%1").arg(cam + 1), "--mac", QString::number(cam + 1),
                                                       "--image", wd.file(QStringLiteral("netcam-%1.png").arg(cam)), "--width",
                                                       "640", "--height", "480", "--channels", "1"}),
                                "netcamudp ready");
    }
    // The camera goes dead at once, as when its cable is pulled: SIGKILL by its process id.
    void killCamera(int cam)
    {
        if (!cams[cam] || cams[cam]->pid() == 0) return;
        ::kill(pid_t(cams[cam]->pid()), SIGKILL);
        cams[cam]->stop();
        cams[cam].reset();
    }
    // Pictures the camera took from its file so far that the station has had twice.
    int picturesSent(int cam)
    {
        if (!cams[cam]) return 0;
        QCoreApplication::processEvents();      // the camera's output is read by the event loop
        cams[cam]->waitForError(QByteArray());  // takes what it wrote so far
        return cams[cam]->errorText().count("picture sent twice");
    }

    bool startStation()
    {
        QProcessEnvironment env = stationprocess::environment(wd);
        if (!stationprocess::start(station, QStringLiteral(MOLDEYE_BIN), wd, env)) return false;
        // Up: its run cycle has started (and logged the start-up hold), it polls the board, and a
        // question on the way (the camera count changed) was answered No.
        return waitFor(
                   [&] {
                       if (log().contains(QStringLiteral("start-up: waiting for a clean Mold pass"))) return true;
                       const QPoint no = stationprocess::controlAt(probe, text(kRowNo));
                       if (!no.isNull()) stationprocess::tap(no);
                       return station.state() != QProcess::Running;
                   },
                   loadScaledMs(90000)) &&
               station.state() == QProcess::Running && turns(20);
    }
    // The station dies at once, as at a power cut: SIGKILL by its process id.
    void killStation()
    {
        ::kill(pid_t(station.processId()), SIGKILL);
        station.waitForFinished(loadScaledMs(10000));
        // Its log put aside: the next start's lines are told apart from this one's.
        QFile::remove(wd.file(kLog + QStringLiteral(".killed")));
        QFile::rename(wd.file(kLog), wd.file(kLog + QStringLiteral(".killed")));
    }

    // The station has polled the board `n` more times, 5 ms each: it has run that long since now.
    // The poll keeps its pace on a busy machine, the rest of the station may not: stretched by
    // the machine's load.
    bool turns(int n)
    {
        n = int(n * machineLoadFactor());
        const int polls = board.count(2);
        return waitFor([&] { return board.count(2) >= polls + n || station.state() != QProcess::Running; }, loadScaledMs(60000)) &&
               station.state() == QProcess::Running;
    }
    // The machine's inputs change, and the station has read them.
    bool inputs(quint32 word)
    {
        std::printf("  %lld ms: inputs %u\n", static_cast<long long>(steadyMs() - t0), word);
        board.setInputs(word);
        return turns(3);
    }
    bool clampFree() const { return !(board.outputs() & kClampBit); }
    bool alarmOn() const { return !(board.outputs() & kAlarmBit); }
    bool waitClamp(bool free, int ms = 20000)
    {
        return waitFor([&] { return clampFree() == free; }, loadScaledMs(ms));
    }
    // Output words the board logged from command `from` on blocked the clamp and then freed it.
    bool blockedThenFreed(size_t from) const
    {
        bool blocked = false;
        const std::vector<SimIoBoard::Command> cmds = board.commands();
        for (size_t i = from; i < cmds.size(); ++i) {
            if (cmds[i].command != 1) continue;
            if (cmds[i].value & kClampBit) blocked = true;
            else if (blocked) return true;
        }
        return false;
    }

    // The operator taps the control reading `caption` (found through the station's screen probe).
    bool tapText(const QString& caption)
    {
        QPoint at;
        if (!waitFor([&] { return !(at = stationprocess::controlAt(probe, caption)).isNull(); }, loadScaledMs(20000))) return false;
        stationprocess::tap(at);
        return true;
    }

    // A part is in the mould from now on, or out of it (taken out, or let go by the operator).
    void partIn()
    {
        partSince = steadyMs();
        std::printf("  %lld ms: part in\n", static_cast<long long>(partSince - t0));
    }
    void partOut()
    {
        std::printf("  %lld ms: part out\n", static_cast<long long>(steadyMs() - t0));
        if (partSince >= 0) spans.push_back({partSince, steadyMs()});
        partSince = -1;
    }
    // Output words that freed the clamp while a part was in the mould, as the board logged them.
    std::vector<SimIoBoard::Command> clampFreedWithPart() const
    {
        std::vector<SimIoBoard::Command> bad;
        auto present = [&](qint64 t) {
            for (const auto& span : spans)
                if (t >= span.first && t <= span.second) return true;
            return partSince >= 0 && t >= partSince;
        };
        for (const SimIoBoard::Command& c : board.commands())
            if (c.command == 1 && !(c.value & kClampBit) && present(c.ms)) bad.push_back(c);
        return bad;
    }
    // The output words in order, with their time from the row's start and whether a part was in.
    QString timeline() const
    {
        QString line;
        for (const SimIoBoard::Command& c : board.commands())
            if (c.command == 1)
                line += QStringLiteral(" %1:%2").arg(c.ms - t0).arg(c.value & kClampBit ? QStringLiteral("blocked") : QStringLiteral("free"));
        return line;
    }
    QString log() const { return QString::fromUtf8(wd.read(kLog)); }
    void shot(const QString& name)
    {
        QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(
            QDir(qEnvironmentVariable("ME_BINARY_DIR")).filePath(QStringLiteral("clamp-evidence-%1.png").arg(name)));
    }

    TempWorkDir wd{true};
    QRect area;
    QString pics, probe;
    std::unique_ptr<netnsrig::Background> cams[2];
    SimIoBoard board{wd.file(QStringLiteral("ttyS0"))};
    QProcess station;
    qint64 t0 = 0;
    std::vector<std::pair<qint64, qint64>> spans;
    qint64 partSince = -1;
};

// One moulding cycle's start with both cameras showing these pictures: the mould opens.
bool mouldOpens(Rig& r, const QString& first, const QString& second)
{
    return r.inputs(0) && r.show(0, first) && r.show(1, second) && r.inputs(kMouldOpen);
}

struct Row {
    const char* name;
    bool secondCameraAtStart;
    std::function<void(Rig&)> drive;  // ends with a clean mould that must be freed
};

// A first clean cycle after start-up. The station looks at the mould itself first (no cycle can
// come while the machine waits for the clamp) and frees the clean mould: the machine opens it only
// then, as a real one would, so its Mold pass does not race the look. On a busy machine the
// look's pictures may come late: it looks again until they come. The cycle blocks the clamp at
// the opening and its clean Mold pass frees it again.
void cleanCycle(Rig& r)
{
    ASSERT_TRUE(r.waitClamp(true, 60000)) << "the look after start-up does not free a clean mould";
    const size_t from = r.board.commands().size();
    ASSERT_TRUE(mouldOpens(r, QStringLiteral("good-1.png"), QStringLiteral("good-2.png")));
    ASSERT_TRUE(waitFor([&] { return r.blockedThenFreed(from); }, loadScaledMs(20000)))
        << "a clean mould after start-up is not freed:" << r.timeline().toStdString();
}

// A part only camera 2 sees stops the station on the NG alarm.
void stuckOnCamera2(Rig& r, const QString& picture)
{
    ASSERT_TRUE(r.inputs(0));
    ASSERT_TRUE(r.show(0, QStringLiteral("good-3.png")));
    ASSERT_TRUE(r.show(1, picture));
    r.partIn();
    ASSERT_TRUE(r.inputs(kMouldOpen));
    ASSERT_TRUE(waitFor([&] { return r.alarmOn(); }, loadScaledMs(20000))) << "no NG alarm for the part";
    EXPECT_FALSE(r.clampFree());
}

// The operator opens the safety door, and closes it again: the station's re-check looks at the
// mould. It has looked when the station ran for some 2 s more (a fresh picture waits up to 1 s).
void doorClosesAgain(Rig& r)
{
    ASSERT_TRUE(r.inputs(0));
    ASSERT_TRUE(r.inputs(kDoorClosed));
    ASSERT_TRUE(r.turns(400));
}

// The part is taken out while the door is open (camera 2 sees the clean mould from then on);
// closing it frees the clean mould.
void partTakenOut(Rig& r)
{
    ASSERT_TRUE(r.inputs(0));
    r.partOut();
    ASSERT_TRUE(r.show(1, QStringLiteral("good-1.png")));
    ASSERT_TRUE(r.inputs(kDoorClosed));
}

std::vector<Row> rows()
{
    std::vector<Row> v;
    // The operator's "Don't Detect" lets camera 2 sit out one mould only: the next alarm of that
    // camera is not lifted by the safety door while the part is still in its sight.
    v.push_back({"Don't Detect once, later the door on the next alarm", true, [](Rig& r) {
                     cleanCycle(r);
                     if (testing::Test::HasFatalFailure()) return;
                     stuckOnCamera2(r, QStringLiteral("stuck-1.png"));
                     if (testing::Test::HasFatalFailure()) return;
                     // Camera 2 chosen on the alarm page (its view, the right half), then Don't Detect, Yes.
                     stationprocess::tap(QPoint(r.area.width() * 3 / 4, r.area.height() / 2));
                     ASSERT_TRUE(r.tapText(text(kRowDontDetect))) << "no Don't Detect button on the alarm page";
                     r.shot(QStringLiteral("dont-detect-question"));
                     // The operator lets this mould go with its part: no longer judged as present.
                     r.partOut();
                     ASSERT_TRUE(r.tapText(text(kRowYes))) << "no question for camera 2's Don't Detect";
                     ASSERT_TRUE(r.waitClamp(true)) << "Don't Detect did not let the mould go";
                     EXPECT_EQ(sqlite(r.wd.file(QStringLiteral("RECORD.db")),
                                      QStringLiteral("select count(*) from RECORD where remarks like '%%1%'").arg(text(106).arg(2))),
                               QStringLiteral("1"))
                         << "the record names no Don't Detect of camera 2";
                     // The part falls out with the ejection; a later cycle sticks a new one.
                     ASSERT_TRUE(r.show(1, QStringLiteral("good-3.png")));
                     stuckOnCamera2(r, QStringLiteral("stuck-2.png"));
                     if (testing::Test::HasFatalFailure()) return;
                     doorClosesAgain(r);
                     if (testing::Test::HasFatalFailure()) return;
                     r.shot(QStringLiteral("dont-detect-door"));
                     EXPECT_FALSE(r.clampFree()) << "the door lifted camera 2's alarm with the part still there";
                     partTakenOut(r);
                 }});
    // Camera 2 dies as the mould opens with a part only it would see: the Mold pass must not judge
    // its last clean picture.
    v.push_back({"camera 2 stops sending as the mould opens on a part", true, [](Rig& r) {
                     cleanCycle(r);
                     if (testing::Test::HasFatalFailure()) return;
                     ASSERT_TRUE(r.inputs(0));
                     r.killCamera(1);
                     // The mould opens right away: a picture it sent just before it died may still
                     // be on its way, and must not count for the passes the edge starts.
                     r.partIn();
                     ASSERT_TRUE(r.inputs(kMouldOpen));
                     ASSERT_TRUE(waitFor([&] { return r.alarmOn(); }, loadScaledMs(20000))) << "no alarm without camera 2's picture";
                     EXPECT_FALSE(r.clampFree());
                     // The watchdog sees the camera gone: the camera-lost hold.
                     EXPECT_TRUE(waitFor([&] { return r.log().contains(QStringLiteral("clamp held: camera 2 lost")); }, loadScaledMs(30000)))
                         << "no camera-lost hold";
                     // It comes back, the part still in its sight: the door's re-check sees it.
                     ASSERT_TRUE(r.show(1, QStringLiteral("stuck-1.png")));
                     ASSERT_TRUE(r.startCamera(1));
                     ASSERT_TRUE(waitFor([&] { return r.log().contains(QStringLiteral("camera 2 back")); }, loadScaledMs(60000)))
                         << "camera 2 not taken back";
                     ASSERT_TRUE(r.turns(60));
                     doorClosesAgain(r);
                     if (testing::Test::HasFatalFailure()) return;
                     EXPECT_FALSE(r.clampFree()) << "the door freed the clamp with the part in camera 2's sight";
                     partTakenOut(r);
                 }});
    // Killed in the NG alarm stop and started again with the part still there: the clamp stays
    // blocked after start-up, also through the door's re-check, until a clean Mold pass.
    v.push_back({"station killed in the NG alarm stop, restarted with the part in", true, [](Rig& r) {
                     cleanCycle(r);
                     if (testing::Test::HasFatalFailure()) return;
                     stuckOnCamera2(r, QStringLiteral("stuck-1.png"));
                     if (testing::Test::HasFatalFailure()) return;
                     ASSERT_TRUE(r.inputs(0));
                     r.killStation();
                     ASSERT_TRUE(r.startStation());
                     EXPECT_TRUE(r.log().contains(QStringLiteral("taken up again after the restart"))) << "the NG stop was forgotten";
                     // Longer than the 2.4-2.7 s after which the clamp was once freed.
                     ASSERT_TRUE(r.turns(1000));
                     r.shot(QStringLiteral("restarted-in-stop"));
                     EXPECT_FALSE(r.clampFree()) << "the clamp is free after start-up with the part in";
                     doorClosesAgain(r);
                     if (testing::Test::HasFatalFailure()) return;
                     EXPECT_FALSE(r.clampFree()) << "the door freed the clamp with the part in";
                     partTakenOut(r);
                 }});
    // Killed in the NG alarm stop and started again with the part still there and both cameras
    // delivering at once; the operator lets the mould go ("Don't Detect") before anything has looked
    // at it. The machine waits for the clamp, so no cycle comes: the station looks at the mould
    // itself, sees the part and raises the alarm again, the clamp blocked throughout. Taken out,
    // the door's re-check frees the clean mould.
    v.push_back({"killed in the NG alarm stop, restarted, Don't Detect before any look", true, [](Rig& r) {
                     cleanCycle(r);
                     if (testing::Test::HasFatalFailure()) return;
                     stuckOnCamera2(r, QStringLiteral("stuck-1.png"));
                     if (testing::Test::HasFatalFailure()) return;
                     ASSERT_TRUE(r.inputs(0));
                     r.killStation();
                     ASSERT_TRUE(r.startStation());
                     EXPECT_TRUE(r.log().contains(QStringLiteral("taken up again after the restart"))) << "the NG stop was forgotten";
                     ASSERT_TRUE(r.turns(200));
                     stationprocess::tap(QPoint(r.area.width() * 3 / 4, r.area.height() / 2));
                     ASSERT_TRUE(r.tapText(text(kRowDontDetect))) << "no Don't Detect button on the alarm page";
                     const size_t before = r.board.commands().size();
                     ASSERT_TRUE(r.tapText(text(kRowYes))) << "no question for camera 2's Don't Detect";
                     // The board's own log: the stop is left (the alarm output off), then the look
                     // raises the alarm again.
                     const bool lookedAgain = waitFor(
                         [&] {
                             const std::vector<SimIoBoard::Command> cmds = r.board.commands();
                             bool off = false;
                             for (size_t i = before; i < cmds.size(); ++i) {
                                 if (cmds[i].command != 1) continue;
                                 if (cmds[i].value & kAlarmBit) off = true;
                                 else if (off) return true;
                             }
                             return false;
                         },
                         loadScaledMs(20000));
                     r.shot(QStringLiteral("restarted-dont-detect"));
                     ASSERT_TRUE(lookedAgain) << "no look at the mould after Don't Detect: the alarm did not come back";
                     EXPECT_FALSE(r.clampFree()) << "the look freed the clamp with the part in";
                     partTakenOut(r);
                 }});
    // Camera 2 is off when the station starts (it had it before: its serial is saved). The station
    // waits for it with the clamp blocked; switched on, it is taken in and sees the part.
    v.push_back({"camera 2 off at start, switched on later, sees the part", false, [](Rig& r) {
                     EXPECT_TRUE(r.log().contains(QStringLiteral("SIMCAM0002 not found at start")));
                     ASSERT_TRUE(r.inputs(0));
                     ASSERT_TRUE(r.show(0, QStringLiteral("good-1.png")));
                     ASSERT_TRUE(r.show(1, QStringLiteral("stuck-1.png")));
                     r.partIn();
                     ASSERT_TRUE(r.inputs(kMouldOpen));
                     ASSERT_TRUE(r.turns(400));
                     r.shot(QStringLiteral("camera-off"));
                     EXPECT_FALSE(r.clampFree()) << "the mould opened without camera 2 and the clamp is free";
                     ASSERT_TRUE(r.startCamera(1));
                     ASSERT_TRUE(waitFor([&] { return r.log().contains(QStringLiteral("SIMCAM0002 found")); }, loadScaledMs(60000)))
                         << "camera 2 not taken in";
                     ASSERT_TRUE(waitFor([&] { return r.alarmOn(); }, loadScaledMs(20000))) << "the part camera 2 sees raised no alarm";
                     r.shot(QStringLiteral("camera-on"));
                     partTakenOut(r);
                 }});
    return v;
}

}  // namespace

TEST(ClampEvidenceE2E, TheClampIsNeverFreeWithThePartInTheMould)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the test's private X server";
    ASSERT_EQ(netnsrig::peerCount(), 2) << "runs under scripts/netns-rig.sh --peers 2";
    fillLanguageTable();
    const QString only = qEnvironmentVariable("CLAMP_EVIDENCE_ROW");
    int index = 0;
    for (const Row& row : rows()) {
        ++index;
        if (!only.isEmpty() && only.toInt() != index) continue;
        SCOPED_TRACE(row.name);
        Rig r;
        ASSERT_TRUE(r.setUp());
        if (!row.secondCameraAtStart)
            // The station ran with both cameras before: their serials are saved, as start-up saves them.
            sqlite(r.wd.file(QStringLiteral("SN.db")),
                   QStringLiteral("update sysparam set value='SIMCAM0001' where name='serialNB0';"
                                  "update sysparam set value='SIMCAM0002' where name='serialNB1';"));
        for (int cam = 0; cam < 2; ++cam) {
            ASSERT_TRUE(r.show(cam, QStringLiteral("good-1.png")));
            if (cam == 0 || row.secondCameraAtStart) {
                ASSERT_TRUE(r.startCamera(cam)) << r.cams[cam]->errorText().constData();
            }
        }
        ASSERT_TRUE(r.startStation()) << r.log().toStdString();
        row.drive(r);
        const bool drove = !testing::Test::HasFatalFailure();
        // The clean mould is freed and the alarm is off: the row does not pass by blocking everything.
        if (drove) {
            EXPECT_TRUE(r.waitClamp(true) && waitFor([&] { return !r.alarmOn(); }, loadScaledMs(10000)))
                << "a clean mould stays blocked: outputs 0x" << std::hex << r.board.outputs();
        }
        r.shot(QStringLiteral("row%1-end").arg(index));
        for (const SimIoBoard::Command& c : r.clampFreedWithPart())
            ADD_FAILURE() << "clamp freed with the part in the mould: word 0x" << std::hex << c.value << std::dec << " at "
                          << c.ms - r.t0 << " ms";
        std::printf("row %d, %s:%s\n", index, row.name, qPrintable(r.timeline()));
        // The station's log beside the screenshots, for a look at what it decided and why.
        QFile::remove(QDir(qEnvironmentVariable("ME_BINARY_DIR")).filePath(QStringLiteral("clamp-evidence-row%1-log.txt").arg(index)));
        QFile::copy(r.wd.file(kLog), QDir(qEnvironmentVariable("ME_BINARY_DIR")).filePath(QStringLiteral("clamp-evidence-row%1-log.txt").arg(index)));
        std::fflush(stdout);
        if (!drove) return;
    }
}

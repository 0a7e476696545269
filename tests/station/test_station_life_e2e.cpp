// The station's own start and end, as the machine sees them through the IO board: settings that
// cannot be read at start, an orderly end (SIGTERM, as a reboot sends it, and the operator's quit),
// a start whose question waits for the operator, a restart in the NG stop of the Prod pass, and a
// camera lost and found while detection is stopped. The real station with the factory settings of
// the working-directory template, two simulated network cameras and the simulated IO board on a pty
// (tests/station/clamprig.h); every verdict is read from the board's own command log, in the
// machine's polarity (an inverted clamp output too). Each row ends on a clean mould that must be
// freed, so that no row passes by blocking everything.
#include "app/languagetable.h"
#include "tests/station/clamprig.h"
#include "tests/support/eventwait.h"
#include "tests/support/netnsrig.h"
#include "tests/support/sqlitecli.h"
#include "tests/support/stationprocess.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <vector>

static ::testing::Environment* const gGuard = ::testing::AddGlobalTestEnvironment(new NetnsGuard);

namespace {

using namespace clamprig;

constexpr int kRowSettingsUnreadable = 617;
constexpr int kRowBoardNotDriven = 620;
constexpr int kRowSystemParam = 215;
constexpr int kRowAdvanced = 205;
constexpr int kRowExit = 210;
constexpr int kRowConfirm = 121;
constexpr int kRowStop = 127;
constexpr int kRowStart = 136;

// Another program holds PARAM.db with an exclusive lock for as long as this lives.
class StoreLock {
public:
    explicit StoreLock(const QString& file) : file_(file)
    {
        holder_.start(QStringLiteral("sqlite3"), {file});
        holder_.waitForStarted(loadScaledMs(10000));
        // The station killed a moment ago may still be letting go of the file: wait for the lock
        // rather than fail at once, as the sqlite3 program does without a timeout.
        holder_.write(QStringLiteral(".timeout %1\nBEGIN EXCLUSIVE;\nSELECT 1;\n").arg(loadScaledMs(10000)).toUtf8());
        holder_.waitForBytesWritten(loadScaledMs(10000));
    }
    ~StoreLock() { release(); }
    // Readers are refused now.
    bool held() const
    {
        return waitFor(
            [&] {
                QProcess reader;
                reader.start(QStringLiteral("sqlite3"), {QStringLiteral("-cmd"), QStringLiteral(".timeout 50"), file_,
                                                         QStringLiteral("select count(*) from sysparam")});
                reader.waitForFinished(loadScaledMs(10000));
                return reader.exitCode() != 0;
            },
            loadScaledMs(10000));
    }
    void release()
    {
        if (holder_.state() == QProcess::NotRunning) return;
        holder_.write("COMMIT;\n.quit\n");
        holder_.waitForBytesWritten(loadScaledMs(10000));
        holder_.closeWriteChannel();
        if (!holder_.waitForFinished(loadScaledMs(10000))) holder_.kill();
        holder_.waitForFinished(loadScaledMs(10000));
    }

private:
    QString file_;
    QProcess holder_;
};

// The notice on top of the X server's stacking says `row`'s text.
void expectNoticeOnTop(Rig& r, int row)
{
    QJsonObject top;
    const bool shown = waitFor(
        [&] {
            top = r.topmostWindow();
            return top.value(QStringLiteral("message")).toString().simplified().contains(text(row).simplified());
        },
        loadScaledMs(20000));
    EXPECT_TRUE(shown) << "the topmost window is " << top.value(QStringLiteral("class")).toString().toStdString() << " saying \""
                       << top.value(QStringLiteral("message")).toString().simplified().toStdString() << "\", not \""
                       << text(row).simplified().toStdString() << "\"";
}

// Every output word the board got since `from` blocks the clamp (and, with `ejector`, the ejector)
// in the machine's polarity; `what` names the stretch.
void expectAllBlocked(Rig& r, size_t from, const char* what, bool ejector = false)
{
    for (const SimIoBoard::Command& c : r.words(from)) {
        EXPECT_FALSE(r.clampFreeIn(c.value)) << what << ": word 0x" << std::hex << c.value << " frees the clamp, at " << std::dec
                                             << c.ms - r.t0 << " ms";
        if (ejector) {
            EXPECT_TRUE(c.value & kEjectorBit) << what << ": word 0x" << std::hex << c.value << " frees the ejector, at " << std::dec
                                               << c.ms - r.t0 << " ms";
        }
    }
}

// The station started last: its first output word blocks the clamp and comes soon. The time from
// the start to it goes into the test's output.
void expectFirstWordBlocked(Rig& r, size_t from)
{
    std::vector<SimIoBoard::Command> words;
    ASSERT_TRUE(waitFor([&] { return !(words = r.words(from)).empty(); }, loadScaledMs(20000))) << "the new station sent no word";
    EXPECT_FALSE(r.clampFreeIn(words.front().value)) << "its first word frees the clamp: 0x" << std::hex << words.front().value;
    std::printf("  first word 0x%x, %lld ms after the station was started\n", unsigned(words.front().value),
                static_cast<long long>(words.front().ms - r.launchedAt));
}

// The station ends with `signal` after a clean cycle freed the clamp: its last word blocks it, and
// nothing drives the board until the next station has started and blocked it again.
void endsBlocked(Rig& r, int signal)
{
    const size_t before = r.board.commands().size();
    ASSERT_TRUE(r.endStation(signal)) << "the station did not end by itself";
    // Asked to end, it ends in order; a crash is reported and ends it too.
    EXPECT_EQ(r.station.exitStatus(), signal == SIGSEGV ? QProcess::CrashExit : QProcess::NormalExit);
    const std::vector<SimIoBoard::Command> last = r.words(before);
    ASSERT_FALSE(last.empty()) << "no word at the end";
    EXPECT_FALSE(r.clampFreeIn(last.back().value)) << "the last word frees the clamp: 0x" << std::hex << last.back().value;
    EXPECT_FALSE(r.clampFree());
}

// The operator taps a free spot of the live view: the logo menu opens.
void openMenu(Rig& r) { stationprocess::tap(QPoint(r.area.width() / 3, r.area.height() / 3)); }

std::vector<Row> rows()
{
    std::vector<Row> v;
    // The machine's clamp output is inverted. The station goes down in the NG stop and comes up
    // while another program holds PARAM.db: it takes the polarity and the ROI sets of the last
    // good copy, so "blocked" reaches the machine as blocked, the stop is not lifted by empty ROI
    // sets, and the operator is told on top of the screen.
    v.push_back({"PARAM.db locked at start, inverted clamp, part in the mould", [](Rig& r) { return r.invertClamp(); },
                 [](Rig& r) {
                     killedInTheStop(r);
                     if (testing::Test::HasFatalFailure()) return;
                     ASSERT_TRUE(QFile::exists(r.wd.file(QStringLiteral("PARAM.db.lastgood"))));
                     StoreLock lock(r.wd.file(QStringLiteral("PARAM.db")));
                     ASSERT_TRUE(lock.held());
                     const size_t from = r.board.commands().size();
                     ASSERT_TRUE(r.startStation()) << r.log().toStdString();
                     EXPECT_TRUE(r.log().contains(QStringLiteral("running on the last good copy"))) << "the station ran on defaults";
                     EXPECT_TRUE(r.log().contains(QStringLiteral("taken up again after the restart"))) << "the NG stop was forgotten";
                     expectNoticeOnTop(r, kRowSettingsUnreadable);
                     r.shot(QStringLiteral("locked-notice"));
                     // Longer than the 9-10 s after which the clamp once reached the machine as allowed.
                     ASSERT_TRUE(r.turns(3000));
                     doorClosesAgain(r);
                     if (testing::Test::HasFatalFailure()) return;
                     EXPECT_TRUE(r.alarmOn()) << "the door's re-check lifted the stop with the part in";
                     expectAllBlocked(r, from, "with PARAM.db locked");
                     // The part is taken out and the lock goes; the station is started again.
                     partTakenOut(r);
                     if (testing::Test::HasFatalFailure()) return;
                     lock.release();
                     ASSERT_TRUE(r.endStation(SIGTERM));
                     ASSERT_TRUE(r.startStation());
                 }});
    // Neither PARAM.db nor a good copy can be read: the board is not driven at all (it keeps the
    // blocked word the last station left), and the operator is told why.
    v.push_back({"no settings and no good copy: the board is not driven", nullptr,
                 [](Rig& r) {
                     cleanCycle(r);
                     if (testing::Test::HasFatalFailure()) return;
                     endsBlocked(r, SIGTERM);
                     if (testing::Test::HasFatalFailure()) return;
                     const int left = int(r.board.outputs());
                     ASSERT_TRUE(QFile::remove(r.wd.file(QStringLiteral("PARAM.db.lastgood"))));
                     {
                         StoreLock lock(r.wd.file(QStringLiteral("PARAM.db")));
                         ASSERT_TRUE(lock.held());
                         const size_t from = r.board.commands().size();
                         ASSERT_TRUE(r.startStation()) << r.log().toStdString();
                         expectNoticeOnTop(r, kRowBoardNotDriven);
                         r.shot(QStringLiteral("not-driven-notice"));
                         ASSERT_TRUE(mouldOpens(r, QStringLiteral("good-1.png"), QStringLiteral("good-2.png")));
                         ASSERT_TRUE(r.turns(1000));
                         EXPECT_TRUE(r.words(from).empty()) << "a station that cannot tell the polarity drove the board";
                         EXPECT_EQ(int(r.board.outputs()), left);
                         ASSERT_TRUE(r.endStation(SIGTERM));
                         EXPECT_TRUE(r.words(from).empty()) << "its end drove the board";
                     }
                     // Started with its settings whole: a pass that could not judge for want of its
                     // ROI sets was an NG, and its stop is taken up again until the door's re-check.
                     ASSERT_TRUE(r.startStation());
                     EXPECT_TRUE(r.log().contains(QStringLiteral("taken up again after the restart")));
                     doorClosesAgain(r);
                 }});
    // SIGTERM (a reboot, a service stop) and a crash after a clean cycle freed the inverted clamp.
    for (const int signal : {SIGTERM, SIGSEGV})
        v.push_back({signal == SIGTERM ? "SIGTERM after a clean cycle, inverted clamp" : "a crash after a clean cycle, inverted clamp",
                     [](Rig& r) { return r.invertClamp(); },
                     [signal](Rig& r) {
                         cleanCycle(r);
                         if (testing::Test::HasFatalFailure()) return;
                         endsBlocked(r, signal);
                         if (testing::Test::HasFatalFailure()) return;
                         const size_t from = r.board.commands().size();
                         ASSERT_TRUE(r.startStation());
                         expectFirstWordBlocked(r, from);
                     }});
    // The operator's quit (System Param, Advanced, Exit) after a clean cycle.
    v.push_back({"the quit command after a clean cycle", nullptr,
                 [](Rig& r) {
                     cleanCycle(r);
                     if (testing::Test::HasFatalFailure()) return;
                     const size_t before = r.board.commands().size();
                     openMenu(r);
                     ASSERT_TRUE(r.tapText(text(kRowSystemParam))) << "no System Param in the logo menu";
                     ASSERT_TRUE(r.tapText(text(kRowAdvanced))) << "no Advanced tab";
                     // The Advanced page asks for the service code, typed on its keypad key by key.
                     QPoint field;
                     ASSERT_TRUE(waitFor([&] { return !(field = stationprocess::controlOfClass(r.probe, QStringLiteral("Edit"))).isNull(); },
                                         loadScaledMs(20000)))
                         << "no login before the Advanced page";
                     stationprocess::tap(field);
                     // Password protection is off as shipped: the code carries no date.
                     for (const QChar digit : QStringLiteral("7315")) ASSERT_TRUE(r.tapText(QString(digit))) << "no key " << digit.toLatin1();
                     ASSERT_TRUE(r.tapText(text(kRowConfirm)));
                     ASSERT_TRUE(r.tapText(text(kRowExit))) << "no Exit button";
                     ASSERT_TRUE(r.tapText(text(kRowYes))) << "no question before the exit";
                     // The settings ask whether to keep changes when there are any (No), then the
                     // notice says how to leave (Confirm).
                     QString top;
                     ASSERT_TRUE(waitFor(
                         [&] {
                             top = r.topmostWindow().value(QStringLiteral("class")).toString();
                             if (top == QStringLiteral("ChooseBox")) r.tapText(text(kRowNo));
                             return top == QStringLiteral("WarnBox");
                         },
                         loadScaledMs(20000)))
                         << "no notice before the exit; on top: " << top.toStdString();
                     ASSERT_TRUE(r.tapText(text(kRowConfirm)));
                     ASSERT_TRUE(r.station.waitForFinished(loadScaledMs(20000))) << "the quit did not end the station";
                     EXPECT_EQ(r.station.exitStatus(), QProcess::NormalExit) << "the quit crashed on its way out";
                     r.putLogAside(QStringLiteral("quit"));
                     const std::vector<SimIoBoard::Command> last = r.words(before);
                     ASSERT_FALSE(last.empty()) << "no word at the quit";
                     EXPECT_FALSE(r.clampFreeIn(last.back().value)) << "the last word frees the clamp: 0x" << std::hex << last.back().value;
                     const size_t from = r.board.commands().size();
                     ASSERT_TRUE(r.startStation());
                     expectFirstWordBlocked(r, from);
                 }});
    // A start whose question (the camera count changed) waits for the operator while the machine
    // opens the mould on a part: the board is blocked from the first moment, and stays so.
    v.push_back({"a start question waits, a part in the mould", [](Rig& r) {
                     return sqliteRun(r.wd.file(QStringLiteral("SN.db")),
                                      QStringLiteral("update sysparam set value='SIMCAM0001' where name='serialNB0'")) == 0;
                 },
                 [](Rig& r) {
                     cleanCycle(r);
                     if (testing::Test::HasFatalFailure()) return;
                     // Gone at once after a clean cycle: the board still lets the machine clamp, and
                     // only the next station can block it.
                     r.killStation();
                     ASSERT_TRUE(r.clampFree());
                     ASSERT_TRUE(r.show(1, QStringLiteral("stuck-1.png"), false));
                     r.partIn();
                     const size_t from = r.board.commands().size();
                     ASSERT_TRUE(r.launchStation());
                     ASSERT_TRUE(waitFor([&] { return !stationprocess::controlAt(r.probe, text(kRowNo)).isNull(); }, loadScaledMs(60000)))
                         << "no start question";
                     expectFirstWordBlocked(r, from);
                     r.board.setInputs(kMouldOpen);
                     r.shot(QStringLiteral("start-question"));
                     processEventsFor(3000);  // the operator takes his time
                     expectAllBlocked(r, from, "while the start question waits");
                     EXPECT_FALSE(r.clampFree());
                     ASSERT_TRUE(r.tapText(text(kRowNo)));
                     ASSERT_TRUE(waitFor([&] { return r.log().contains(QStringLiteral("start-up: waiting for a clean Mold pass")); },
                                         loadScaledMs(60000)));
                     ASSERT_TRUE(waitFor([&] { return r.alarmOn(); }, loadScaledMs(30000))) << "the look raised no alarm for the part";
                     partTakenOut(r);
                 }});
    // The station goes down in the NG stop of the Prod pass (which blocks the ejector as well as
    // the clamp) and comes up again with the part still on the ejector.
    v.push_back({"restart in a Prod-pass NG stop", [](Rig& r) {
                     // The Mold pass looks a second later: the Prod pass's NG is the stop.
                     return r.detectProducts() && r.setStored(QStringLiteral("trigInDelay"), 2, 10);
                 },
                 [](Rig& r) {
                     cleanCycle(r);
                     if (testing::Test::HasFatalFailure()) return;
                     stuckOnCamera2(r, QStringLiteral("stuck-1.png"));
                     if (testing::Test::HasFatalFailure()) return;
                     const QJsonObject stop = QJsonDocument::fromJson(r.wd.read(QStringLiteral("ngstop.json"))).object();
                     ASSERT_EQ(stop.value(QStringLiteral("pass")).toInt(-1), 0) << "not the Prod pass's stop";
                     EXPECT_TRUE(r.board.outputs() & kEjectorBit) << "the Prod pass's NG let the ejector go";
                     r.killStation();
                     const size_t from = r.board.commands().size();
                     ASSERT_TRUE(r.startStation());
                     EXPECT_TRUE(r.log().contains(QStringLiteral("taken up again after the restart"))) << "the NG stop was forgotten";
                     ASSERT_TRUE(r.turns(1000));
                     expectAllBlocked(r, from, "restarted in the Prod pass's stop", true);
                     partTakenOut(r);
                 }});
    // Detection stopped, camera 2 lost and found meanwhile, then the operator starts detecting with
    // the machine standing open, waiting for the clamp: the station looks at the mould itself.
    v.push_back({"stopped, a camera lost and found, Start with the mould open", nullptr,
                 [](Rig& r) {
                     cleanCycle(r);
                     if (testing::Test::HasFatalFailure()) return;
                     openMenu(r);
                     ASSERT_TRUE(r.tapText(text(kRowStop))) << "no Stop Detection in the logo menu";
                     ASSERT_TRUE(r.tapText(text(kRowYes))) << "no question before the stop";
                     ASSERT_TRUE(waitFor([&] { return !stationprocess::controlAt(r.probe, text(kRowStart)).isNull(); }, loadScaledMs(20000)))
                         << "detection did not stop";
                     r.killCamera(1);
                     ASSERT_TRUE(waitFor([&] { return r.log().contains(QStringLiteral("camera 2 lost")); }, loadScaledMs(30000)))
                         << "camera 2 not taken for lost";
                     ASSERT_TRUE(r.startCamera(1));
                     ASSERT_TRUE(waitFor([&] { return r.log().contains(QStringLiteral("camera 2 back")); }, loadScaledMs(60000)))
                         << "camera 2 not taken back";
                     openMenu(r);
                     ASSERT_TRUE(r.tapText(text(kRowStart))) << "no Start Detection in the logo menu";
                     EXPECT_TRUE(r.waitClamp(true, 30000)) << "the machine standing open is never released";
                 }});
    return v;
}

}  // namespace

TEST(StationLifeE2E, TheBoardIsBlockedFromTheFirstMomentToTheLast) { runRows(rows(), "STATION_LIFE_ROW"); }

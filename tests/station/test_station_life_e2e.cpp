// The station's own start and end, as the machine sees them through the IO board: settings that
// cannot be read at start, an orderly end (SIGTERM, as a reboot sends it, and the operator's quit),
// a start whose question waits for the operator, a restart in the NG stop of the Prod pass and in a
// stored stop whose door was closed meanwhile, a camera lost and found while detection is stopped, and where the machine's wiring is known from:
// settings put back from the factory's, a row of them lost, a copy older than the file, a polarity
// changed on the IO page, and a part no camera judged in NG sorting mode. The real station with the factory settings of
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
#include "tests/support/tempworkdir.h"

#include <QDir>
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
constexpr int kRowNotThisMachines = 641;
constexpr int kRowCopyOlder = 642;
constexpr int kRowIo = 266;
constexpr int kRowShowFactory = 254;
constexpr int kRowOutput1Initial = 273;
constexpr int kRowAlarmInitial = 275;
constexpr int kRowBreak = 204;
constexpr int kRowClose = 211;
constexpr int kRowRestoreGroup = 183;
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

// The notice on top of the X server's stacking says `row`'s text in `language`.
void expectNoticeOnTop(Rig& r, int row, int language = kLangSimplifiedChinese)
{
    const QString wanted = LanguageTable[row * kLanguageCount + language].simplified();
    QJsonObject top;
    const bool shown = waitFor(
        [&] {
            top = r.topmostWindow();
            return top.value(QStringLiteral("message")).toString().simplified().contains(wanted);
        },
        loadScaledMs(20000));
    EXPECT_TRUE(shown) << "the topmost window is " << top.value(QStringLiteral("class")).toString().toStdString() << " saying \""
                       << top.value(QStringLiteral("message")).toString().simplified().toStdString() << "\", not \""
                       << wanted.toStdString() << "\"";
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
    // The board's thread may read the station's last bytes from the terminal after the station
    // has gone (a busy machine): they are there, only not read yet.
    std::vector<SimIoBoard::Command> last;
    waitFor([&] { return !(last = r.words(before)).empty(); }, loadScaledMs(5000));
    ASSERT_FALSE(last.empty()) << "no word at the end";
    EXPECT_FALSE(r.clampFreeIn(last.back().value)) << "the last word frees the clamp: 0x" << std::hex << last.back().value;
    EXPECT_FALSE(r.clampFree());
}

// The operator taps a free spot of the live view: the logo menu opens.
void openMenu(Rig& r) { stationprocess::tap(QPoint(r.area.width() / 3, r.area.height() / 3)); }

// The settings' protected pages ask for the service code, typed on the login's keypad key by key.
// Password protection is off as shipped: the code carries no date.
void serviceLogin(Rig& r)
{
    QPoint field;
    ASSERT_TRUE(waitFor([&] { return !(field = stationprocess::controlOfClass(r.probe, QStringLiteral("Edit"))).isNull(); },
                        loadScaledMs(20000)))
        << "no login";
    stationprocess::tap(field);
    for (const QChar digit : QStringLiteral("7315")) ASSERT_TRUE(r.tapText(QString(digit))) << "no key " << digit.toLatin1();
    ASSERT_TRUE(r.tapText(text(kRowConfirm)));
}

// The window of class `cls` is on top of the X server's stacking (a keypad or box gone from it).
bool onTop(Rig& r, const QString& cls)
{
    return waitFor([&] { return r.topmostWindow().value(QStringLiteral("class")).toString() == cls; }, loadScaledMs(20000));
}

// System Param from the logo menu, on its Advanced page behind the service login.
void openAdvancedPage(Rig& r)
{
    openMenu(r);
    ASSERT_TRUE(r.tapText(text(kRowSystemParam))) << "no System Param in the logo menu";
    ASSERT_TRUE(r.tapText(text(kRowAdvanced))) << "no Advanced tab";
    serviceLogin(r);
    if (testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(onTop(r, QStringLiteral("MoJuWizard"))) << "the login or its keypad stays over the settings";
}

// The window's Confirm, then Yes to saving, and Confirm on every note after it, until the
// settings window has gone.
void confirmSettings(Rig& r)
{
    ASSERT_TRUE(r.tapText(text(kRowConfirm))) << "no Confirm tab";
    ASSERT_TRUE(waitFor(
        [&] {
            const QString top = r.topmostWindow().value(QStringLiteral("class")).toString();
            if (top == QStringLiteral("ChooseBox")) r.tapText(text(kRowYes));
            else if (top == QStringLiteral("WarnBox")) r.tapText(text(kRowConfirm));
            return top == QStringLiteral("MoJuWizard");
        },
        loadScaledMs(30000)))
        << "the settings window stays";
}

// The technician sets the outputs' initial states on the IO page (factory settings, shown with
// "Display factory param"), each caption row to inverted ("Close") or not ("Break"), and confirms
// the settings.
void setOutputsOnIoPage(Rig& r, const std::vector<std::pair<int, bool>>& initialStates)
{
    openAdvancedPage(r);
    if (testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(r.tapText(text(kRowShowFactory))) << "no Display factory param";
    ASSERT_TRUE(r.tapText(text(kRowIo))) << "no IO tab";
    for (const auto& [caption, inverted] : initialStates) {
        QPoint combo;
        ASSERT_TRUE(waitFor([&] { return !(combo = stationprocess::controlBeside(r.probe, text(caption))).isNull(); },
                            loadScaledMs(20000)))
            << "no " << text(caption).toStdString() << " on the IO page";
        stationprocess::tap(combo);
        ASSERT_TRUE(onTop(r, QStringLiteral("QComboBoxPrivateContainer"))) << "no list of " << text(caption).toStdString();
        ASSERT_TRUE(r.tapText(text(inverted ? kRowClose : kRowBreak))) << "no choice in " << text(caption).toStdString();
        ASSERT_TRUE(onTop(r, QStringLiteral("MoJuWizard"))) << "the list stays open";
    }
    r.shot(QStringLiteral("io-page"));
    confirmSettings(r);
}

// The operator restores parameter group `name` on the Advanced page; the station asks for the
// restart (recorded by the shell seam, never run).
void restoreGroupOnScreen(Rig& r, const QString& name)
{
    openAdvancedPage(r);
    if (testing::Test::HasFatalFailure()) return;
    QPoint groups;
    ASSERT_TRUE(waitFor([&] { return !(groups = stationprocess::controlOfClass(r.probe, QStringLiteral("ComboBox"))).isNull(); },
                        loadScaledMs(20000)))
        << "no parameter groups";
    stationprocess::tap(groups);
    ASSERT_TRUE(onTop(r, QStringLiteral("QComboBoxPrivateContainer"))) << "no list of groups";
    ASSERT_TRUE(r.tapText(name)) << "no group " << name.toStdString();
    ASSERT_TRUE(onTop(r, QStringLiteral("MoJuWizard"))) << "the list of groups stays open";
    ASSERT_TRUE(r.tapText(text(kRowRestoreGroup))) << "no Restore";
    ASSERT_TRUE(r.tapText(text(kRowYes))) << "no question before the restore";
    ASSERT_TRUE(waitFor([&] { return r.wd.read(QStringLiteral("shell-commands.txt")).contains("reboot"); }, loadScaledMs(30000)))
        << "the restore asked for no restart";
}

// The operator's own backup of this machine's settings as a parameter group: PARAM.db and the
// template folders as they are now.
bool keepGroup(Rig& r, const QString& name)
{
    const QString group = r.wd.file(QStringLiteral("paraGroup/") + name);
    if (!QDir().mkpath(group) || !QFile::copy(r.wd.file(QStringLiteral("PARAM.db")), group + QStringLiteral("/PARAM.db"))) return false;
    for (const QString& folder : QDir(r.wd.path()).entryList({QStringLiteral("cammer??")}, QDir::Dirs))
        if (!copyTree(r.wd.file(folder), group + QLatin1Char('/') + folder)) return false;
    return true;
}

// Every output word since `from`: none.
void expectNotDriven(Rig& r, size_t from, const char* when)
{
    EXPECT_TRUE(r.words(from).empty()) << when << ": a station that cannot tell the polarity drove the board:" << r.timeline().toStdString();
}

// Starts the station with PARAM.db damaged: it tells the operator (in English, before any
// language is read) and puts a copy back; the operator confirms.
bool startOnDamagedSettings(Rig& r)
{
    if (!r.launchStation()) return false;
    return waitFor(
               [&] {
                   const QPoint confirm = stationprocess::controlAt(r.probe, QStringLiteral("Confirm"));
                   if (!confirm.isNull()) stationprocess::tap(confirm);
                   return r.log().contains(QStringLiteral("start-up: waiting for a clean Mold pass")) ||
                          r.station.state() != QProcess::Running;
               },
               loadScaledMs(90000)) &&
           r.station.state() == QProcess::Running && r.turns(20);
}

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
                     // The part is taken out and the lock goes; the station is started again once
                     // the door's re-check has let the stop go (ended before it, the stop stays).
                     partTakenOut(r);
                     if (testing::Test::HasFatalFailure()) return;
                     ASSERT_TRUE(waitFor([&] { return !QFile::exists(r.wd.file(QStringLiteral("ngstop.json"))); }, loadScaledMs(30000)))
                         << "the door's re-check did not let the stop go";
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
                     serviceLogin(r);
                     if (testing::Test::HasFatalFailure()) return;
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
    // Killed in the NG alarm stop; the operator takes the part out and closes the door while the
    // station is down. Restarted, it takes the stop up again: the door found closed is no door that
    // closed, so no word lets the machine clamp. The setter moves the mould open and shut inside the
    // stop with a part in it, then the door: its re-check sees the part as it is now and the stop
    // stays. Taken out, the door's re-check lets the clamp go once: not let go and blocked again a
    // moment later for the cycle of the mould opened inside the stop.
    v.push_back({"restarted into the stored NG stop with the door closed", nullptr, [](Rig& r) {
                     killedInTheStop(r);
                     if (testing::Test::HasFatalFailure()) return;
                     r.partOut();
                     ASSERT_TRUE(r.show(1, QStringLiteral("good-2.png"), false));
                     r.board.setInputs(kDoorClosed);
                     const size_t from = r.board.commands().size();
                     ASSERT_TRUE(r.startStation());
                     EXPECT_TRUE(r.log().contains(QStringLiteral("taken up again after the restart"))) << "the NG stop was forgotten";
                     ASSERT_TRUE(r.turns(1000));
                     r.shot(QStringLiteral("restarted-door-closed"));
                     EXPECT_TRUE(r.alarmOn()) << "the restored stop was lifted without the door";
                     ASSERT_TRUE(r.show(1, QStringLiteral("stuck-2.png")));
                     r.partIn();
                     ASSERT_TRUE(r.inputs(kDoorClosed | kMouldOpen));
                     ASSERT_TRUE(r.turns(100));
                     ASSERT_TRUE(r.inputs(kDoorClosed));
                     doorClosesAgain(r);
                     if (testing::Test::HasFatalFailure()) return;
                     EXPECT_FALSE(r.clampFree()) << "the door's re-check freed the clamp with the part in";
                     expectAllBlocked(r, from, "in the restored stop");
                     const size_t out = r.board.commands().size();
                     partTakenOut(r);
                     if (testing::Test::HasFatalFailure()) return;
                     ASSERT_TRUE(r.waitClamp(true, 30000)) << "the clean mould is not freed:" << r.timeline().toStdString();
                     ASSERT_TRUE(r.turns(400));
                     bool freed = false;
                     for (const SimIoBoard::Command& w : r.words(out)) {
                         EXPECT_FALSE(freed && !r.clampFreeIn(w.value))
                             << "the clamp let go and blocked again at " << w.ms - r.t0 << " ms:" << r.timeline().toStdString();
                         freed = freed || r.clampFreeIn(w.value);
                     }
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
    // PARAM.db is damaged while the station stood in the NG stop with the part in, and its last
    // good copy is damaged too, or missing. The first start puts back the factory's settings and
    // asks for the reboot; neither it nor the next start may take the factory's polarity for this
    // machine's (on this inverted machine "blocked" would reach it as "allowed"), nor let cameras
    // without a single ROI lift the stop. The operator takes the part out, lets the stop go and
    // restores his own parameter group; the station after that reboot runs the machine again.
    for (const bool copyMissing : {false, true})
        v.push_back({copyMissing ? "PARAM.db damaged, its copy missing, inverted clamp, across the reboot"
                                 : "PARAM.db and its copy damaged, inverted clamp, across the reboot",
                     [](Rig& r) { return r.invertClamp() && keepGroup(r, QStringLiteral("mine")); },
                     [copyMissing](Rig& r) {
                         killedInTheStop(r);
                         if (testing::Test::HasFatalFailure()) return;
                         ASSERT_TRUE(r.wd.write(QStringLiteral("PARAM.db"), QByteArray(8192, 'x')));
                         if (copyMissing) {
                             ASSERT_TRUE(QFile::remove(r.wd.file(QStringLiteral("PARAM.db.lastgood"))));
                         } else {
                             ASSERT_TRUE(r.wd.write(QStringLiteral("PARAM.db.lastgood"), QByteArray(8192, 'y')));
                         }
                         const size_t from = r.board.commands().size();
                         ASSERT_TRUE(startOnDamagedSettings(r)) << r.log().toStdString();
                         EXPECT_TRUE(r.log().contains(QStringLiteral("restored from ./paraGroup/default/PARAM.db")));
                         EXPECT_TRUE(r.wd.read(QStringLiteral("shell-commands.txt")).contains("reboot")) << "no reboot asked for";
                         expectNoticeOnTop(r, kRowNotThisMachines);
                         r.shot(QStringLiteral("factory-notice"));
                         ASSERT_TRUE(r.turns(1000));
                         // The reboot ends the station with SIGTERM.
                         ASSERT_TRUE(r.endStation(SIGTERM));
                         expectNotDriven(r, from, "on the factory's settings put back");
                         ASSERT_TRUE(r.startStation());
                         EXPECT_TRUE(r.log().contains(QStringLiteral("taken up again after the restart"))) << "the NG stop was forgotten";
                         expectNoticeOnTop(r, kRowNotThisMachines);
                         // Longer than the 8.5 s after which the clamp once reached the machine as allowed.
                         ASSERT_TRUE(r.turns(2000));
                         // Out of the mould through the door: the cameras hold no ROI now and cannot
                         // tell the part is gone, so the stop stays for the operator to let go.
                         ASSERT_TRUE(r.tapText(text(kRowConfirm)));
                         partTakenOut(r);
                         if (testing::Test::HasFatalFailure()) return;
                         ASSERT_TRUE(r.turns(400));
                         EXPECT_TRUE(QFile::exists(r.wd.file(QStringLiteral("ngstop.json"))))
                             << "cameras without a single ROI lifted the NG stop";
                         expectNotDriven(r, from, "the next start on the factory's settings");
                         // All views shown: Don't Detect lets every camera in alarm go.
                         ASSERT_TRUE(r.tapText(text(kRowDontDetect))) << "no Don't Detect button on the alarm page";
                         ASSERT_TRUE(r.tapText(text(kRowYes))) << "no question before Don't Detect";
                         ASSERT_TRUE(waitFor([&] { return !QFile::exists(r.wd.file(QStringLiteral("ngstop.json"))); },
                                             loadScaledMs(20000)))
                             << "Don't Detect did not let the stop go";
                         restoreGroupOnScreen(r, QStringLiteral("mine"));
                         if (testing::Test::HasFatalFailure()) return;
                         EXPECT_FALSE(QFile::exists(r.wd.file(QStringLiteral("PARAM.db.factory")))) << "the group's settings still marked";
                         ASSERT_TRUE(r.endStation(SIGTERM));
                         expectNotDriven(r, from, "until the group was restored");
                         const size_t restored = r.board.commands().size();
                         ASSERT_TRUE(r.startStation());
                         expectFirstWordBlocked(r, restored);
                     }});
    // The row of the board's polarities is lost (a partial restore): the last good copy, as new as
    // the file, still knows this inverted machine's, and the station drives by it from its first
    // word with a part in the mould. Lost from the copy too, the file is marked and the board not
    // driven until the technician has set the IO page and confirmed it.
    v.push_back({"system7 missing, inverted clamp, part in the mould", [](Rig& r) { return r.invertClamp(); },
                 [](Rig& r) {
                     cleanCycle(r);
                     if (testing::Test::HasFatalFailure()) return;
                     ASSERT_TRUE(r.endStation(SIGTERM));
                     const QString param = r.wd.file(QStringLiteral("PARAM.db"));
                     ASSERT_EQ(sqliteRun(param, QStringLiteral("delete from sysparam where name='system7'")), 0);
                     ASSERT_TRUE(r.show(1, QStringLiteral("stuck-1.png"), false));
                     r.partIn();
                     size_t from = r.board.commands().size();
                     ASSERT_TRUE(r.startStation());
                     expectFirstWordBlocked(r, from);
                     EXPECT_TRUE(r.log().contains(QStringLiteral("row system7 is missing, taken from the last good copy")));
                     EXPECT_FALSE(QFile::exists(r.wd.file(QStringLiteral("PARAM.db.factory"))));
                     ASSERT_TRUE(waitFor([&] { return r.alarmOn(); }, loadScaledMs(30000))) << "the look raised no alarm for the part";
                     partTakenOut(r);
                     if (testing::Test::HasFatalFailure()) return;
                     ASSERT_TRUE(r.waitClamp(true, 30000)) << "the clean mould is not freed";
                     ASSERT_TRUE(r.endStation(SIGTERM));

                     ASSERT_EQ(sqliteRun(param, QStringLiteral("delete from sysparam where name='system7'")), 0);
                     ASSERT_EQ(sqliteRun(r.wd.file(QStringLiteral("PARAM.db.lastgood")), QStringLiteral("delete from sysparam where name='system7'")), 0);
                     ASSERT_TRUE(r.show(1, QStringLiteral("stuck-2.png"), false));
                     r.partIn();
                     from = r.board.commands().size();
                     ASSERT_TRUE(r.startStation());
                     expectNoticeOnTop(r, kRowNotThisMachines);
                     ASSERT_TRUE(r.turns(1000));
                     ASSERT_TRUE(r.tapText(text(kRowConfirm)));
                     partTakenOut(r);
                     if (testing::Test::HasFatalFailure()) return;
                     ASSERT_TRUE(r.turns(400));
                     // The IO page shows what the load made of the lost row: the technician sets each
                     // output as this machine is wired, the alarm's as shipped.
                     setOutputsOnIoPage(r, {{kRowOutput1Initial, true}, {kRowAlarmInitial, true}});
                     if (testing::Test::HasFatalFailure()) return;
                     EXPECT_FALSE(QFile::exists(r.wd.file(QStringLiteral("PARAM.db.factory")))) << "the confirmed IO page still marked";
                     ASSERT_TRUE(r.endStation(SIGTERM));
                     expectNotDriven(r, from, "system7 lost from the file and its copy");
                     from = r.board.commands().size();
                     ASSERT_TRUE(r.startStation());
                     expectFirstWordBlocked(r, from);
                 }});
    // PARAM.db was saved again after its last good copy was made (the clamp's polarity changed,
    // the copy could not be kept), then it is locked at the next start with a part in the mould:
    // the copy's polarity is the opposite of the machine's and drives nothing. The station speaks
    // English, and so does its notice.
    v.push_back({"copy older than PARAM.db, PARAM.db locked, part in the mould", [](Rig& r) { return r.setStored(QStringLiteral("system2"), 13, 1); },
                 [](Rig& r) {
                     cleanCycle(r);
                     if (testing::Test::HasFatalFailure()) return;
                     ASSERT_TRUE(r.endStation(SIGTERM));
                     const QString param = r.wd.file(QStringLiteral("PARAM.db"));
                     const int count = sqlite(param, QStringLiteral("PRAGMA user_version")).toInt();
                     ASSERT_TRUE(r.invertClamp());
                     ASSERT_EQ(sqliteRun(param, QStringLiteral("PRAGMA user_version=%1").arg(count + 1)), 0);
                     ASSERT_TRUE(r.show(1, QStringLiteral("stuck-1.png"), false));
                     r.partIn();
                     {
                         StoreLock lock(param);
                         ASSERT_TRUE(lock.held());
                         const size_t from = r.board.commands().size();
                         ASSERT_TRUE(r.startStation()) << r.log().toStdString();
                         expectNoticeOnTop(r, kRowCopyOlder, kLangEnglish);
                         r.shot(QStringLiteral("copy-older-notice"));
                         // Longer than the 33 s "allowed" the copy's polarity once held.
                         ASSERT_TRUE(r.turns(3000));
                         ASSERT_TRUE(r.endStation(SIGTERM));
                         expectNotDriven(r, from, "PARAM.db locked, its copy older");
                     }
                     const size_t from = r.board.commands().size();
                     ASSERT_TRUE(r.startStation());
                     expectFirstWordBlocked(r, from);
                     ASSERT_TRUE(waitFor([&] { return r.alarmOn(); }, loadScaledMs(30000))) << "the look raised no alarm for the part";
                     partTakenOut(r);
                 }});
    // The clamp's relay is rewired and the technician sets "Output 1 initial state" back on the IO
    // page; a part then sticks, and a reboot ends the station with SIGTERM. The IO thread's own
    // block at the mould's opening and the last word are in the polarity now in force, and the
    // last word keeps the alarm on.
    v.push_back({"polarity changed on the IO page, then SIGTERM in the NG stop", [](Rig& r) { return r.invertClamp(); },
                 [](Rig& r) {
                     cleanCycle(r);
                     if (testing::Test::HasFatalFailure()) return;
                     setOutputsOnIoPage(r, {{kRowOutput1Initial, false}});
                     if (testing::Test::HasFatalFailure()) return;
                     r.clampInverted = false;
                     std::printf("  %lld ms: the clamp output is no longer inverted\n", static_cast<long long>(steadyMs() - r.t0));
                     ASSERT_TRUE(r.turns(200));
                     stuckOnCamera2(r, QStringLiteral("stuck-1.png"));
                     if (testing::Test::HasFatalFailure()) return;
                     const size_t before = r.board.commands().size();
                     ASSERT_TRUE(r.endStation(SIGTERM));
                     const std::vector<SimIoBoard::Command> last = r.words(before);
                     ASSERT_FALSE(last.empty()) << "no word at the end";
                     EXPECT_FALSE(r.clampFreeIn(last.back().value)) << "the last word frees the clamp: 0x" << std::hex << last.back().value;
                     EXPECT_FALSE(last.back().value & kAlarmBit) << "the last word drops the alarm: 0x" << std::hex << last.back().value;
                     const size_t from = r.board.commands().size();
                     ASSERT_TRUE(r.startStation());
                     expectFirstWordBlocked(r, from);
                     partTakenOut(r);
                 }});
    // NG parts are sorted out on the Prod pass. Camera 2 is gone just before the mould opens: its
    // Prod pass judges no picture, and the part goes out through the NG outputs of its ROIs, not
    // with the good ones. Camera 2 is back for the cycles after.
    v.push_back({"unjudged Prod pass in NG sorting mode", [](Rig& r) {
                     return r.detectProducts() && r.setStored(QStringLiteral("system2"), 7, 1) &&
                            r.setStored(QStringLiteral("system2"), 5, 3) && r.setStored(QStringLiteral("trigInDelay"), 2, 10);
                 },
                 [](Rig& r) {
                     cleanCycle(r);
                     if (testing::Test::HasFatalFailure()) return;
                     ASSERT_TRUE(r.inputs(0));
                     const size_t from = r.board.commands().size();
                     r.killCamera(1);
                     ASSERT_TRUE(r.inputs(kMouldOpen));
                     const bool sorted = waitFor(
                         [&] {
                             for (const SimIoBoard::Command& c : r.words(from))
                                 if (c.value & 0xF0) return true;
                             return false;
                         },
                         loadScaledMs(20000));
                     EXPECT_TRUE(sorted) << "no NG output for the part camera 2 did not judge:" << r.timeline().toStdString();
                     ASSERT_TRUE(r.startCamera(1));
                     // The alarm the missing picture raised stays until the operator has been at
                     // the machine: he opens the safety door and closes it again.
                     ASSERT_TRUE(r.inputs(kDoorClosed));
                     ASSERT_TRUE(r.inputs(0));
                     // He stays until the alarm is quiet: a door open for a few polls of a busy
                     // station may close again before the window's thread has looked.
                     ASSERT_TRUE(waitFor([&] { return !r.alarmOn(); }, loadScaledMs(20000))) << "the open door leaves the alarm on";
                     ASSERT_TRUE(r.inputs(kDoorClosed));
                     ASSERT_TRUE(r.turns(400));
                     const size_t next = r.board.commands().size();
                     ASSERT_TRUE(mouldOpens(r, QStringLiteral("good-2.png"), QStringLiteral("good-3.png")));
                     ASSERT_TRUE(waitFor([&] { return r.blockedThenFreed(next); }, loadScaledMs(20000)))
                         << "a clean cycle with camera 2 back is not freed:" << r.timeline().toStdString();
                 }});
    return v;
}

}  // namespace

TEST(StationLifeE2E, TheBoardIsBlockedFromTheFirstMomentToTheLast) { runRows(rows(), "STATION_LIFE_ROW"); }

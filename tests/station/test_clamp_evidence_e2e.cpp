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
#include "tests/station/clamprig.h"
#include "tests/support/eventwait.h"
#include "tests/support/netnsrig.h"
#include "tests/support/sqlitecli.h"
#include "tests/support/stationprocess.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

static ::testing::Environment* const gGuard = ::testing::AddGlobalTestEnvironment(new NetnsGuard);

namespace {

using namespace clamprig;

std::vector<Row> rows()
{
    std::vector<Row> v;
    // The operator's "Don't Detect" lets camera 2 sit out one mould only: the next alarm of that
    // camera is not lifted by the safety door while the part is still in its sight.
    v.push_back({"Don't Detect once, later the door on the next alarm", nullptr, [](Rig& r) {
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
    v.push_back({"camera 2 stops sending as the mould opens on a part", nullptr, [](Rig& r) {
                     cleanCycle(r);
                     if (testing::Test::HasFatalFailure()) return;
                     ASSERT_TRUE(r.inputs(0));
                     r.killCamera(1);
                     // The mould opens right away: a picture it sent just before it died may still
                     // be on its way, and must not count for the passes the edge starts.
                     r.partIn();
                     ASSERT_TRUE(r.inputs(kMouldOpen));
                     ASSERT_TRUE(waitFor([&] { return r.alarmOn(); }, 20000)) << "no alarm without camera 2's picture";
                     EXPECT_FALSE(r.clampFree());
                     // The watchdog sees the camera gone: the camera-lost hold.
                     EXPECT_TRUE(waitFor([&] { return r.log().contains(QStringLiteral("clamp held: camera 2 lost")); }, 30000))
                         << "no camera-lost hold";
                     // It comes back, the part still in its sight: the door's re-check sees it.
                     ASSERT_TRUE(r.show(1, QStringLiteral("stuck-1.png")));
                     ASSERT_TRUE(r.startCamera(1));
                     ASSERT_TRUE(waitFor([&] { return r.log().contains(QStringLiteral("camera 2 back")); }, 60000))
                         << "camera 2 not taken back";
                     ASSERT_TRUE(r.turns(60));
                     doorClosesAgain(r);
                     if (testing::Test::HasFatalFailure()) return;
                     EXPECT_FALSE(r.clampFree()) << "the door freed the clamp with the part in camera 2's sight";
                     partTakenOut(r);
                 }});
    // Killed in the NG alarm stop and started again with the part still there: the clamp stays
    // blocked after start-up, also through the door's re-check, until a clean Mold pass.
    v.push_back({"station killed in the NG alarm stop, restarted with the part in", nullptr, [](Rig& r) {
                     killedInTheStop(r);
                     if (testing::Test::HasFatalFailure()) return;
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
    v.push_back({"killed in the NG alarm stop, restarted, Don't Detect before any look", nullptr, [](Rig& r) {
                     killedInTheStop(r);
                     if (testing::Test::HasFatalFailure()) return;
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
                         20000);
                     r.shot(QStringLiteral("restarted-dont-detect"));
                     ASSERT_TRUE(lookedAgain) << "no look at the mould after Don't Detect: the alarm did not come back";
                     EXPECT_FALSE(r.clampFree()) << "the look freed the clamp with the part in";
                     partTakenOut(r);
                 }});
    // Camera 2 is off when the station starts (it had it before: its serial is saved). The station
    // waits for it with the clamp blocked; switched on, it is taken in and sees the part.
    v.push_back({"camera 2 off at start, switched on later, sees the part",
                 [](Rig& r) {
                     // The station ran with both cameras before: their serials are saved, as start-up saves them.
                     return sqliteRun(r.wd.file(QStringLiteral("SN.db")),
                                      QStringLiteral("update sysparam set value='SIMCAM0001' where name='serialNB0';"
                                                     "update sysparam set value='SIMCAM0002' where name='serialNB1';")) == 0;
                 },
                 [](Rig& r) {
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
                     ASSERT_TRUE(waitFor([&] { return r.log().contains(QStringLiteral("SIMCAM0002 found")); }, 60000))
                         << "camera 2 not taken in";
                     ASSERT_TRUE(waitFor([&] { return r.alarmOn(); }, 20000)) << "the part camera 2 sees raised no alarm";
                     r.shot(QStringLiteral("camera-on"));
                     partTakenOut(r);
                 },
                 false});
    // The input check interval set (0.2 s) and the statistics store held by another program: each
    // result the window's thread counts waits a second per camera for the store, and the machine
    // opens the next mould with a part in it, and closes it again, meanwhile. The opening lasted
    // the interval, though it is gone when the window's thread looks: it blocks the clamp at once
    // and its Mold pass raises the alarm.
    v.push_back({"debounce set, the statistics store held by another program",
                 [](Rig& r) { return r.setStored(QStringLiteral("system6"), 9, 2) && r.setStored(QStringLiteral("system7"), 10, 1); },
                 [](Rig& r) {
                     SqliteLockHolder holder;
                     ASSERT_TRUE(holder.take(r.wd.file(QStringLiteral("ResStatistics.db")))) << "no lock on the statistics";
                     cleanCycle(r);
                     if (testing::Test::HasFatalFailure()) return;
                     // The free word is out; the window's thread now counts the result.
                     const size_t from = r.board.commands().size();
                     ASSERT_TRUE(r.inputs(0));
                     ASSERT_TRUE(r.show(1, QStringLiteral("stuck-1.png")));
                     r.partIn();
                     ASSERT_TRUE(r.inputs(kMouldOpen));
                     ASSERT_TRUE(r.turns(80));  // 0.4 s open
                     ASSERT_TRUE(r.inputs(0));
                     EXPECT_FALSE(r.clampFree()) << "the opening left the clamp free:" << r.timeline().toStdString();
                     ASSERT_TRUE(waitFor([&] { return r.alarmOn(); }, loadScaledMs(30000)))
                         << "no alarm for the part:" << r.timeline().toStdString();
                     EXPECT_FALSE(r.clampFree());
                     EXPECT_FALSE(r.words(from).empty());
                     holder.release();
                     partTakenOut(r);
                 }});
    // The board answers nothing while the clamp is permitted: the mould closes, stays closed for a
    // second and opens again with a part in it, and the board's next report shows the same open
    // mould as its last. The silence is read as an outage: the open mould starts a cycle.
    v.push_back({"the board's replies stall through the close", nullptr, [](Rig& r) {
                     cleanCycle(r);
                     if (testing::Test::HasFatalFailure()) return;
                     ASSERT_TRUE(r.clampFree());
                     // Silent until told otherwise, however long a busy machine takes to get here.
                     r.board.dropNext(1 << 30);
                     ASSERT_TRUE(r.turns(40));
                     ASSERT_TRUE(r.inputs(0));
                     ASSERT_TRUE(r.show(1, QStringLiteral("stuck-1.png")));
                     ASSERT_TRUE(r.turns(200));
                     r.partIn();
                     ASSERT_TRUE(r.inputs(kMouldOpen));
                     r.board.stopDropping();
                     ASSERT_TRUE(waitFor([&] { return r.alarmOn(); }, loadScaledMs(20000)))
                         << "no alarm for the part the silence hid:" << r.timeline().toStdString();
                     EXPECT_FALSE(r.clampFree());
                     EXPECT_TRUE(r.log().contains(QStringLiteral("every input is read afresh")));
                     partTakenOut(r);
                 }});
    return v;
}

}  // namespace

TEST(ClampEvidenceE2E, TheClampIsNeverFreeWithThePartInTheMould) { runRows(rows(), "CLAMP_EVIDENCE_ROW"); }

/*
 * Runs the station program against a simulated IO board and two simulated cameras, and judges from
 * the board's time-stamped command log when the clamp was free. Each chosen row gets a fresh rig:
 * pictures and settings are written, the board is plugged, the row may change the settings, the
 * cameras start on clean pictures, then the station starts and the row drives it. Picture swaps,
 * input words and log reading are paced by counts from the camera and the board rather than by
 * fixed sleeps. The spans marked by partIn and partOut share a clock with the logged words, so the
 * two can be compared at the end.
 */
#include "tests/station/clamprig.h"

#include "app/languagetable.h"
#include "tests/support/eventwait.h"
#include "tests/support/netnsrig.h"
#include "tests/support/sqlitecli.h"
#include "tests/support/stationprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <limits>

namespace clamprig {

const QString kLog = QStringLiteral("cnt_net/workspace/LOG/log.txt");

// Monotonic, so setting the wall clock cannot reorder events. Part spans are compared directly
// with the `ms` of board commands, so both must keep the same epoch.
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
    // -1 covers a program that did not start as well as one that ran out of time; callers accept
    // only 0.
    return p.waitForFinished(loadScaledMs(60000)) ? p.exitCode() : -1;
}

Rig::Rig()
{
    area = QGuiApplication::primaryScreen()->geometry();
    pics = wd.file(QStringLiteral("pics"));
    probe = stationprocess::probeDir(wd);
    QDir().mkpath(pics);
    t0 = steadyMs();
}

Rig::~Rig()
{
    // The station goes first, so that it does not run on while its cameras disappear.
    stationprocess::stop(station);
    for (auto& c : cams)
        if (c) c->stop();
}

bool Rig::setUp()
{
    if (runIn(wd.path(), QStringLiteral(MOULDPICS), {pics}) != 0) return false;
    // The script gets the relative name `pics` because bash runs inside the working directory,
    // where the pictures have just been made.
    const QString setup = QStringLiteral("source \"$ME_SOURCE_DIR/scripts/simpeers.sh\" && sim_station_setup pics %1 %2 2")
                              .arg(area.width())
                              .arg(area.height());
    return runIn(wd.path(), QStringLiteral("bash"), {QStringLiteral("-c"), setup}) == 0 && board.plug();
}

bool Rig::detectProducts()
{
    const QString param = wd.file(QStringLiteral("PARAM.db"));
    for (int c = 0; c < 2; ++c) {
        // The Prod pass's templates: cameras and passes count from 1 in folder names.
        const QString folder = wd.file(QStringLiteral("cammer%1%2").arg(c + 1).arg(1));
        QDir().mkpath(folder);
        QFile::remove(folder + QStringLiteral("/template0.bmp"));
        if (!QFile::copy(QDir(pics).filePath(QStringLiteral("template.bmp")), folder + QStringLiteral("/template0.bmp"))) return false;
        // Tables count cameras from 0 while folders count from 1: for c = 0 the folder is cammer11
        // and the table is cammer0.
        const QString table = QStringLiteral("cammer%1").arg(c);
        // The old detect0 and ROI0- rows go first, so a second call leaves no duplicates. Each
        // ROI1- row is then copied under the same name with ROI0- in front, and the originals
        // stay.
        if (sqliteRun(param, QStringLiteral("delete from %1 where name like 'detect0' or name like 'ROI0-%';"
                                            "insert into %1 select replace(name, 'detect1', 'detect0'), value from %1 where name='detect1';"
                                            "insert into %1 select replace(name, 'ROI1-', 'ROI0-'), value from %1 where name like 'ROI1-%';")
                                 .arg(table)) != 0)
            return false;
    }
    return setStored(QStringLiteral("system1"), 2, 1);
}

bool Rig::invertClamp()
{
    // clampFreeIn reads each output word by this flag, so it has to change together with the
    // stored setting. Bit 0 set means blocked without it and free with it.
    clampInverted = true;
    return setStored(QStringLiteral("system7"), 5, 1);
}

bool Rig::setStored(const QString& row, int position, int value)
{
    const QString param = wd.file(QStringLiteral("PARAM.db"));
    // The value is one string of numbers parted by single blanks. Position 5 set to 1 turns "0 0 0
    // 0 0 0" into "0 0 0 0 1 0"; a row too short for the position is refused.
    QStringList numbers = sqlite(param, QStringLiteral("select value from sysparam where name='%1'").arg(row)).split(QLatin1Char(' '));
    if (numbers.size() < position) return false;
    numbers[position - 1] = QString::number(value);
    return sqliteRun(param, QStringLiteral("update sysparam set value='%1' where name='%2'").arg(numbers.join(QLatin1Char(' ')), row)) == 0;
}

bool Rig::show(int cam, const QString& picture, bool taken)
{
    // Counted before the swap: a picture taken right after the rename would otherwise be part of
    // the starting count, and the wait would need yet another one.
    const int before = picturesSent(cam);
    const QString target = wd.file(QStringLiteral("netcam-%1.png").arg(cam));
    QFile::remove(target + ".new");
    // The copy is made under another name and renamed over the target in one step, so the camera
    // cannot open a half-written picture. std::rename replaces an existing file, which
    // QFile::rename refuses to do.
    if (!QFile::copy(QDir(pics).filePath(picture), target + ".new") || std::rename(qPrintable(target + ".new"), qPrintable(target)) != 0)
        return false;
    if (!taken || !cams[cam] || cams[cam]->pid() == 0) return true;  // off: it shows the file when it starts
    // The camera says when it took the file and when the station has had it twice.
    return waitFor([&] { return picturesSent(cam) > before; }, loadScaledMs(20000));
}

bool Rig::startCamera(int cam)
{
    cams[cam] = std::make_unique<netnsrig::Background>();
    // Camera 0 becomes serial SIMCAM0001 with mac argument 1. Its picture file is named here by
    // path, so show() has to come first, as in runRows.
    return cams[cam]->start(netnsrig::inPeer(cam, {QStringLiteral(NETCAMUDP), "--ip", netnsrig::peerIp(cam), "--serial",
                                                   QStringLiteral("SIMCAM000%1").arg(cam + 1), "--mac", QString::number(cam + 1),
                                                   "--image", wd.file(QStringLiteral("netcam-%1.png").arg(cam)), "--width", "640",
                                                   "--height", "480", "--channels", "1"}),
                            "netcamudp ready");
}

void Rig::killCamera(int cam)
{
    if (!cams[cam] || cams[cam]->pid() == 0) return;
    ::kill(pid_t(cams[cam]->pid()), SIGKILL);
    cams[cam]->stop();
    // With the pointer empty, show() no longer waits for this camera and picturesSent() gives 0
    // until it is started again.
    cams[cam].reset();
}

int Rig::picturesSent(int cam)
{
    if (!cams[cam]) return 0;
    QCoreApplication::processEvents();      // the camera's output is read by the event loop
    cams[cam]->waitForError(QByteArray());  // takes what it wrote so far
    // The count runs from the start of this camera process, so only the difference between two
    // calls says anything.
    return cams[cam]->errorText().count("picture sent twice");
}

bool Rig::launchStation()
{
    launchedAt = steadyMs();
    return stationprocess::start(station, QStringLiteral(MOLDEYE_BIN), wd, stationprocess::environment(wd));
}

bool Rig::startStation(bool answerQuestions)
{
    if (!launchStation()) return false;
    return waitFor(
               [&] {
                   // An earlier start's line would end this wait at once, which is why killStation
                   // and endStation move the log away.
                   if (log().contains(QStringLiteral("start-up: waiting for a clean Mold pass"))) return true;
                   if (answerQuestions) {
                       // Looked for on each round, so several questions one after another are all
                       // answered No.
                       const QPoint no = stationprocess::controlAt(probe, text(kRowNo));
                       if (!no.isNull()) stationprocess::tap(no);
                   }
                   // A station that died ends the wait early; the state check after the wait turns
                   // that into a failure.
                   return station.state() != QProcess::Running;
               },
               loadScaledMs(90000)) &&
           station.state() == QProcess::Running && turns(20);
}

void Rig::putLogAside(const QString& why)
{
    // The next start's lines are told apart from this one's.
    QFile::remove(wd.file(kLog + QLatin1Char('.') + why));
    // QFile::rename does not overwrite, so the file set aside earlier under this name had to be
    // removed first.
    QFile::rename(wd.file(kLog), wd.file(kLog + QLatin1Char('.') + why));
}

void Rig::killStation()
{
    ::kill(pid_t(station.processId()), SIGKILL);
    // The log is moved only after this wait for the process to end.
    station.waitForFinished(loadScaledMs(10000));
    putLogAside(QStringLiteral("killed"));
}

bool Rig::endStation(int signal)
{
    ::kill(pid_t(station.processId()), signal);
    const bool ended = station.waitForFinished(loadScaledMs(20000));
    // False tells the caller that the signal alone did not end it in time. It is stopped here all
    // the same, so the next start finds no old station.
    if (!ended) stationprocess::stop(station);
    putLogAside(QStringLiteral("ended"));
    return ended;
}

bool Rig::turns(int n)
{
    // The poll keeps its pace on a busy machine, the rest of the station may not.
    n = int(n * machineLoadFactor());
    // Command 2 is the station's poll. With a load factor of 1.5, turns(400) waits for 600 more of
    // them; a station that dies meanwhile ends the wait and gives false.
    const int polls = board.count(2);
    return waitFor([&] { return board.count(2) >= polls + n || station.state() != QProcess::Running; }, loadScaledMs(60000)) &&
           station.state() == QProcess::Running;
}

bool Rig::inputs(quint32 word)
{
    std::printf("  %lld ms: inputs %u\n", static_cast<long long>(steadyMs() - t0), word);
    board.setInputs(word);
    return turns(3);
}

bool Rig::waitClamp(bool free, int ms)
{
    // Samples the present outputs, so a short change between two looks can be missed. Use
    // blockedThenFreed, which reads the log, when the order of changes matters.
    return waitFor([&] { return clampFree() == free; }, loadScaledMs(ms));
}

// `from` is an index into all board commands, polls included, not into the output words. Take it
// from board.commands().size() before the step to be judged.
std::vector<SimIoBoard::Command> Rig::words(size_t from) const
{
    std::vector<SimIoBoard::Command> out;
    const std::vector<SimIoBoard::Command> cmds = board.commands();
    for (size_t i = from; i < cmds.size(); ++i)
        if (cmds[i].command == 1) out.push_back(cmds[i]);
    return out;
}

bool Rig::blockedThenFreed(size_t from) const
{
    bool blocked = false;
    for (const SimIoBoard::Command& c : words(from)) {
        // A free word counts only after a blocked one: blocked, free gives true, while free, free
        // or free, blocked gives false.
        if (!clampFreeIn(c.value)) blocked = true;
        else if (blocked) return true;
    }
    return false;
}

bool Rig::tapText(const QString& caption)
{
    QPoint at;
    // A null point stands for "not found", and the point found last in the wait is the one tapped.
    if (!waitFor([&] { return !(at = stationprocess::controlAt(probe, caption)).isNull(); }, loadScaledMs(20000))) return false;
    stationprocess::tap(at);
    return true;
}

QJsonObject Rig::topmostWindow() { return stationprocess::topmostWindow(probe); }

void Rig::partIn()
{
    partSince = steadyMs();
    std::printf("  %lld ms: part in\n", static_cast<long long>(partSince - t0));
}

void Rig::partOut()
{
    std::printf("  %lld ms: part out\n", static_cast<long long>(steadyMs() - t0));
    // partSince of -1 means no part is in, so a partOut without a partIn records no span.
    if (partSince >= 0) spans.push_back({partSince, steadyMs()});
    partSince = -1;
}

std::vector<SimIoBoard::Command> Rig::clampFreedWithPart() const
{
    std::vector<SimIoBoard::Command> bad;
    // Both ends of a span count: with a part in from 1000 to 5000, a free word at 5000 is bad and
    // one at 5001 is not. A part not yet taken out counts up to the end of the log.
    auto present = [&](qint64 t) {
        for (const auto& span : spans)
            if (t >= span.first && t <= span.second) return true;
        return partSince >= 0 && t >= partSince;
    };
    // Takes the words of the whole rig's life, across station restarts. A word that merely repeats
    // the free state counts too.
    for (const SimIoBoard::Command& c : words())
        if (clampFreeIn(c.value) && present(c.ms)) bad.push_back(c);
    return bad;
}

QString Rig::timeline() const
{
    QString line;
    for (const SimIoBoard::Command& c : words())
        line += QStringLiteral(" %1:%2").arg(c.ms - t0).arg(clampFreeIn(c.value) ? QStringLiteral("free") : QStringLiteral("blocked"));
    return line;
}

QString Rig::log() const { return QString::fromUtf8(wd.read(kLog)); }

void Rig::shot(const QString& name)
{
    QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(
        QDir(qEnvironmentVariable("ME_BINARY_DIR")).filePath(QStringLiteral("%1-%2.png").arg(QCoreApplication::applicationName(), name)));
}

bool mouldOpens(Rig& r, const QString& first, const QString& second)
{
    // The inputs drop to 0 first so that the opening is a change even if the mould was open
    // before, and both pictures are in place before it comes.
    return r.inputs(0) && r.show(0, first) && r.show(1, second) && r.inputs(kMouldOpen);
}

void cleanCycle(Rig& r)
{
    // The station looks at the mould itself first (no cycle comes while the machine waits for the
    // clamp) and frees the clean mould: the machine opens it only then, as a real one would, so its
    // Mold pass does not race the look.
    ASSERT_TRUE(r.waitClamp(true, 60000)) << "the look after start-up does not free a clean mould";
    // Taken after the look has freed the mould, so only this cycle's own blocking and freeing can
    // satisfy the wait below.
    const size_t from = r.board.commands().size();
    ASSERT_TRUE(mouldOpens(r, QStringLiteral("good-1.png"), QStringLiteral("good-2.png")));
    ASSERT_TRUE(waitFor([&] { return r.blockedThenFreed(from); }, loadScaledMs(20000)))
        << "a clean mould after start-up is not freed:" << r.timeline().toStdString();
}

void stuckOnCamera2(Rig& r, const QString& picture)
{
    ASSERT_TRUE(r.inputs(0));
    // Camera 1 shows a clean mould, so the alarm can only come from what camera 2 sees.
    ASSERT_TRUE(r.show(0, QStringLiteral("good-3.png")));
    ASSERT_TRUE(r.show(1, picture));
    r.partIn();
    ASSERT_TRUE(r.inputs(kMouldOpen));
    ASSERT_TRUE(waitFor([&] { return r.alarmOn(); }, loadScaledMs(20000))) << "no NG alarm for the part";
    EXPECT_FALSE(r.clampFree());
}

void killedInTheStop(Rig& r)
{
    cleanCycle(r);
    // A failed ASSERT leaves only the function it stands in, so each caller has to ask before
    // going on.
    if (testing::Test::HasFatalFailure()) return;
    stuckOnCamera2(r, QStringLiteral("stuck-1.png"));
    if (testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(r.inputs(0));
    // The part's span stays open over the kill: whatever the next start does to the clamp is still
    // judged until partOut.
    r.killStation();
}

void doorClosesAgain(Rig& r)
{
    // It has looked when the station ran for some 2 s more (a fresh picture waits up to 1 s).
    ASSERT_TRUE(r.inputs(0));
    ASSERT_TRUE(r.inputs(kDoorClosed));
    // 400 polls of 5 ms are the 2 s.
    ASSERT_TRUE(r.turns(400));
}

void partTakenOut(Rig& r)
{
    ASSERT_TRUE(r.inputs(0));
    // Marked before the clean picture is shown and the door closes, so the freeing that follows
    // falls outside the span.
    r.partOut();
    ASSERT_TRUE(r.show(1, QStringLiteral("good-1.png")));
    ASSERT_TRUE(r.inputs(kDoorClosed));
}

void runRows(const std::vector<Row>& rows, const char* only)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the test's private X server";
    ASSERT_EQ(netnsrig::peerCount(), 2) << "runs under scripts/netns-rig.sh --peers 2";
    fillLanguageTable();
    // One row ("3") or a range of them ("8-", "1-7"): a long table runs as several ctest entries.
    const QString chosen = qEnvironmentVariable(only);
    // "3" gives 3 to 3, "8-" gives 8 to no limit, "1-7" gives 1 to 7. Text without a leading
    // number becomes 0 and is refused below.
    int first = 1, last = std::numeric_limits<int>::max();
    if (!chosen.isEmpty()) {
        const int dash = chosen.indexOf(QLatin1Char('-'));
        first = (dash < 0 ? chosen : chosen.left(dash)).toInt();
        if (dash < 0) last = first;
        else if (dash + 1 < chosen.size()) last = chosen.mid(dash + 1).toInt();
        ASSERT_GE(first, 1) << only << "=" << chosen.toStdString() << " names no row";
    }
    int index = 0;
    for (const Row& row : rows) {
        // Skipped rows are counted as well, so a row keeps its number in the output and in file
        // names whichever rows are chosen.
        ++index;
        if (index < first || index > last) continue;
        SCOPED_TRACE(row.name);
        std::printf("row %d, %s\n", index, row.name);
        Rig r;
        ASSERT_TRUE(r.setUp());
        if (row.prepare) {
            ASSERT_TRUE(row.prepare(r));
        }
        for (int cam = 0; cam < 2; ++cam) {
            // Camera 2 gets its picture file even when it stays off, so the row can start it
            // later.
            ASSERT_TRUE(r.show(cam, QStringLiteral("good-1.png")));
            if (cam == 0 || row.secondCameraAtStart) {
                ASSERT_TRUE(r.startCamera(cam)) << r.cams[cam]->errorText().constData();
            }
        }
        ASSERT_TRUE(r.startStation()) << r.log().toStdString();
        row.drive(r);
        const bool drove = !testing::Test::HasFatalFailure();
        if (drove) {
            // Asked only after a complete drive, since a row that broke off may have left a part
            // in the mould. The check on freed words below runs either way.
            EXPECT_TRUE(r.waitClamp(true, 60000) && waitFor([&] { return !r.alarmOn(); }, loadScaledMs(10000)))
                << "a clean mould stays blocked: outputs 0x" << std::hex << r.board.outputs();
        }
        for (const SimIoBoard::Command& c : r.clampFreedWithPart())
            ADD_FAILURE() << "clamp freed with the part in the mould: word 0x" << std::hex << c.value << std::dec << " at "
                          << c.ms - r.t0 << " ms";
        std::printf("row %d:%s\n", index, qPrintable(r.timeline()));
        // The station's log beside the screenshots, for a look at what it decided and why.
        const QString name = QStringLiteral("row%1").arg(index);
        r.shot(name + QStringLiteral("-end"));
        const QString kept =
            QDir(qEnvironmentVariable("ME_BINARY_DIR")).filePath(QStringLiteral("%1-%2-log.txt").arg(QCoreApplication::applicationName(), name));
        QFile::remove(kept);
        QFile::copy(r.wd.file(kLog), kept);
        std::fflush(stdout);
        // The evidence is kept first; then a row that broke off ends the whole table.
        if (!drove) return;
    }
}

}  // namespace clamprig

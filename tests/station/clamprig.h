#pragma once
// One real station with its peers, as an operator and a maintainer meet it: the station program on
// the test's private X server with the factory PARAM.db of the working-directory template, two
// simulated network cameras in the rig's peer namespaces showing mould pictures (a part is put into
// the mould by swapping a camera's picture file; a camera vanishes when killed by its process id),
// the simulated IO board on a pty driving the machine's signals, and the operator's taps on the X
// server where the station's screen probe places its buttons. The board's own command log is the
// evidence of what the machine was allowed to do.
#include "tests/support/netnsrig.h"
#include "tests/support/tempworkdir.h"
#include "tools/ioboard/simioboard.h"

#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace clamprig {

extern const QString kLog;         // the station's log in its working directory
constexpr int kClampBit = 1 << 0;  // the clamp block output
constexpr int kEjectorBit = 1 << 1;
constexpr int kAlarmBit = 1 << 2;  // active low as shipped: 0 means alarm
constexpr quint32 kMouldOpen = 1u << 0;
constexpr quint32 kDoorClosed = 1u << 1;
// The factory language: the operator's buttons are found by their Simplified Chinese texts.
constexpr int kRowDontDetect = 47;
constexpr int kRowYes = 122;
constexpr int kRowNo = 123;

qint64 steadyMs();
QString text(int row);  // Simplified Chinese, trimmed
int runIn(const QString& dir, const QString& program, const QStringList& args);

class Rig {
public:
    Rig();
    ~Rig();

    // Mould pictures, and what the run command sets on the factory settings: the template and two
    // defect ROIs on each camera's Mold pass (the pass the mould opening starts).
    bool setUp();
    // The same ROIs and template on the Prod pass too, and Prod detection switched on.
    bool detectProducts();
    // The machine's clamp output is wired inverted ("Output 1 initial state" 1): blocked is a 0 bit.
    bool invertClamp();
    // Position `position` (from 1) of the stored settings row `row` in PARAM.db := `value`.
    bool setStored(const QString& row, int position, int value);
    // Camera `cam` shows `picture` from now on, and the station has had a few pictures of it
    // (unless no station runs to take them: `taken` false).
    bool show(int cam, const QString& picture, bool taken = true);
    bool startCamera(int cam);
    void killCamera(int cam);  // at once, as when its cable is pulled
    int picturesSent(int cam);

    // Started and up: its run cycle has started and it polls the board. A question on the way is
    // answered No unless `answerQuestions` is false.
    bool startStation(bool answerQuestions = true);
    // Only started: nothing is waited for.
    bool launchStation();
    void killStation();              // SIGKILL, as at a power cut
    bool endStation(int signal);     // sent `signal` (SIGTERM, SIGSEGV): true when it ended by itself
    bool stationRunning() const { return station.state() == QProcess::Running; }
    void putLogAside(const QString& why);

    // The station has polled the board `n` more times (5 ms each), stretched by the machine's load.
    bool turns(int n);
    bool inputs(quint32 word);  // the machine's inputs change, and the station has read them

    bool clampFreeIn(int word) const { return bool(word & kClampBit) == clampInverted; }
    bool clampFree() const { return clampFreeIn(int(board.outputs())); }
    bool alarmOn() const { return !(board.outputs() & kAlarmBit); }
    bool waitClamp(bool free, int ms = 20000);
    bool blockedThenFreed(size_t from) const;
    // Output words (command 1) since command `from`, in order.
    std::vector<SimIoBoard::Command> words(size_t from = 0) const;

    bool tapText(const QString& caption);
    // The station's own account of the topmost viewable window on the X server (class, message).
    QJsonObject topmostWindow();

    void partIn();
    void partOut();
    // Output words that freed the clamp while a part was in the mould, as the board logged them.
    std::vector<SimIoBoard::Command> clampFreedWithPart() const;
    QString timeline() const;
    QString log() const;
    void shot(const QString& name);

    TempWorkDir wd{true};
    QRect area;
    QString pics, probe;
    std::unique_ptr<netnsrig::Background> cams[2];
    SimIoBoard board{wd.file(QStringLiteral("ttyS0"))};
    QProcess station;
    qint64 t0 = 0;
    qint64 launchedAt = 0;  // steady ms when the station process was last started
    bool clampInverted = false;
    std::vector<std::pair<qint64, qint64>> spans;
    qint64 partSince = -1;
};

// One moulding cycle's start with both cameras showing these pictures: the mould opens.
bool mouldOpens(Rig& r, const QString& first, const QString& second);
// A first clean cycle after start-up: the look frees the clean mould, the cycle blocks and frees it.
void cleanCycle(Rig& r);
// A part only camera 2 sees stops the station on the NG alarm.
void stuckOnCamera2(Rig& r, const QString& picture);
// A clean cycle, then a part stuck on camera 2 stops the station on the alarm, and the station
// dies in the stop (SIGKILL, as at a power cut) with the part still in the mould.
void killedInTheStop(Rig& r);
// The operator opens the safety door and closes it again: the station's re-check looks.
void doorClosesAgain(Rig& r);
// The part is taken out while the door is open; closing it frees the clean mould.
void partTakenOut(Rig& r);
// One row of a table of whole-station cases.
struct Row {
    const char* name;
    std::function<bool(Rig&)> prepare;  // the working directory before anything starts; null: as shipped
    std::function<void(Rig&)> drive;    // ends with a clean mould that must be freed
    bool secondCameraAtStart = true;    // camera 2 is switched on before the station starts
};
// Runs each row on a rig of its own (only row N when the environment variable `only` says N):
// both cameras on clean pictures, the station started, the row driven. Then the board's log is
// judged: the clean mould at the end is freed with the alarm off (no row passes by blocking
// everything), and no word freed the clamp while a part was in the mould. Each row's timeline is
// printed, its log and last screenshot kept beside the build.
void runRows(const std::vector<Row>& rows, const char* only);

}  // namespace clamprig

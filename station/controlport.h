#pragma once
// Machine IO: the serial IO board link (`ControlPort` on the GUI thread, `IOThread` polling the
// board every 5 ms), the result-lamp byte on the output-bit device, and the shared IO locks.
// The rest of the station changes outputs only with setOutput + applyOutputs and reads inputs only
// with readInputEdge and readBit.
#include "station/ioframe.h"

#include <QObject>
#include <QThread>
#include <functional>

class QMutex;
class QIODevice;
class QextSerialBase;
class QString;
struct SystemParams;

extern int ledDeviceFd;          // descriptor of the output-bit device, -1 when it could not be opened
extern quint8 ledOutputByte;     // the lamp byte last written (all lamps off = 0xFF)
extern QMutex* ioMutex;          // output and input words between ControlPort and IOThread
extern QMutex* failImageMutex;   // NG image hand-over between main window, camera views and image writer

// Shared words, only under ioMutex.
extern quint32 ioWantedOutputs;  // written by applyOutputs, sent by the IO thread
extern quint32 ioCurrentInputs;  // written by the IO thread from the board's reports
// Counts the board's first reports after the port came back from an outage. The inputs may have
// gone and come back while the board could not report them; ControlPort then reads every input
// afresh, as at start-up, so an input that is active now still starts its cycle.
extern quint32 ioLinkEpoch;
// When the board's report last changed the input word (the station's clock; 0 never). Taken on the IO
// thread, which runs ahead of other work: a delay started by an edge counts from here, not from
// when the window's thread got round to the edge.
extern qint64 ioInputChangeMs;
// The clamp is blocked at a cycle start by the window's thread, which on a busy machine can be
// held for longer than the mould stays open. The IO thread then blocks it itself, at the edge:
// ControlPort publishes which inputs' edges the cycle would block the clamp on right now; an edge
// of one of them is kept for the window's thread (it sees the edge even when the input has gone
// again before it looked) and the clamp-block bits go into every word sent until that thread has
// taken the edge and applied a word after it. Only under ioMutex.
//
// With the input check interval set, the edge starts a debounce: the hold lasts through it (the
// window's thread may look only after the input has gone again), and the board's own reports time
// it (ControlPort::inputLasted), so an edge that lasted the interval starts its cycle whatever the
// level when the window's thread gets to it. An edge that went before the interval was no opening:
// the IO thread lets its hold go at once.
struct IoClampWatch {
    quint8 inputs = 0;       // bit k: input k's edge blocks the clamp
    quint8 source[8] = {0, 1, 2, 3, 4, 5, 6, 7};  // the board's input bit that input k reads
    quint8 inverted = 0;     // bit k: input k is active low
    quint32 blockMask = 0;   // the output bits that block the clamp ...
    quint32 blockBits = 0;   // ... and their value when it is blocked
    int debounceMs = 0;      // the input check interval (0: none)
};
extern IoClampWatch ioClampWatch;
extern quint8 ioHeldEdges;        // edges the IO thread blocked the clamp on, not yet taken
extern bool ioHoldUntilApplied;   // an edge was taken: the hold lasts until the next applied word
extern int ioPortReady;          // 1 once ControlPort exists
extern bool safetyDoorOpened;    // set when the safety door opens, cleared at each cycle start
extern QextSerialBase* ioSerialPort;  // the board's port, opened by ControlPort

// Sets or clears lamp bit `bit` (0..7) and, with a device open, writes the whole byte to it.
void setOutputBit(int bit, bool on);
// How the lamp byte reaches the device; tests replace it. Default: ioctl(fd, 0x5A018000 | byte).
void setLampWriter(std::function<void(int fd, quint8 byte)> writer);

// Opens "/dev/ttyS<ioPort>" (prefix movable for tests) at 115200 8N1, no flow control, making or
// replacing ioSerialPort as needed; a port already open under that name is kept as it is. False
// when the device could not be opened; the IO thread keeps retrying. GUI thread, before the IO
// thread starts: it may delete the port object. `portNumber` -1: the live settings' IO port.
bool openIoSerialPort(int portNumber = -1);

// The output word with output `bit` switched on or off as setOutput does it: inverted by the
// output's initial-state setting, mirrored onto bit 3 when output 4 follows it.
quint32 outputWordWith(quint32 word, const SystemParams& params, int bit, bool on);
// The word that leaves the machine safe in `params`' polarity: every output idle, the clamp and
// the ejector blocked. What the board is given first.
quint32 blockedOutputWord(const SystemParams& params);
// The station's last word (platform/lastword.h) while the board holds `current`: the blocked word,
// with the alarm output as it stands in `current` (an alarm the station goes down in stays on
// until the next station has looked).
quint32 lastOutputWord(const SystemParams& params, quint32 current);
// lastOutputWord becomes the station's last word for the port now open.
void armLastWord(const SystemParams& params, quint32 current);

// Before anything else of the station starts (a question may wait for the operator for minutes):
// reads the machine's polarity and IO port from "PARAM.db", else from its last good copy, opens
// the board's port and sends the blocked word. False when no settings could be read: the board is
// then not driven at all (refuseToDriveBoard) rather than in a polarity that may be the opposite.
bool driveBoardBlockedAtStart();
// The station cannot tell the machine's polarity: no output word ever goes to the board (inputs are
// still read). Once refused, for the rest of the run.
void refuseToDriveBoard(const QString& why);
bool boardDriveRefused();
// Tests: the next station in this process decides afresh.
void resetBoardDriveRefusal();
// Closes `port` and opens the same object again, under the device name it was made with, with the
// board's settings; never deletes or replaces it and reads no settings. The IO thread's way back
// after an outage.
bool reopenIoSerialPort(QextSerialBase* port);
// One 6-byte command frame to the board's port.
void sendIoFrame(int command, int value);

// One IO thread's working state and its turn; the thread calls turn() every 5 ms.
class IoLink {
public:
    // `port` is written and read; `reopen` (may be empty) opens it again after a failure.
    IoLink(QIODevice* port, std::function<bool()> reopen);

    // Called for every type-2 report whose inputs differ from the previous input word.
    std::function<void()> onInputChange;
    // Called with false when the board is lost (its port unusable, or no valid reply for
    // kSilentTurns turns, also from start-up on) and with true at its first reply after that.
    std::function<void(bool up)> onLinkChange;

    // One turn: take the wanted outputs, read and scan the replies, send outputs once when the
    // wanted word changed since the last turn or an echo disagrees, then the poll or query.
    void turn();
    int turnCounter() const { return turnCounter_; }
    bool portOk() const { return portOk_; }

    static constexpr int kRetryTurns = 200;  // about one second between attempts to reopen
    // About ten seconds of polls without any answer: a busy machine may delay a live board for
    // seconds, and a notice that comes and goes would teach the operator to ignore it.
    static constexpr int kSilentTurns = 2000;
    // The shortest time a mould stays closed. Reports that pause for longer while the clamp is
    // permitted may hide a whole cycle (the mould closed, clamped and opened again unseen, the
    // input word the same before and after): the next report is then read as after an outage,
    // every input from its idle level, so an open mould starts a cycle whose Mold pass looks.
    static constexpr qint64 kShortestClosedMs = 1000;

private:
    bool ensurePort();
    void send(int command, int value);
    void setLinkUp(bool up);

    QIODevice* port_;
    std::function<bool()> reopen_;
    IoReplyScanner scanner_;
    quint8 receive_[IoReplyScanner::kCapacity];
    int turnCounter_ = 0;
    bool portOk_ = true;       // false from the outage's one warning until the port is open again
    bool writeFailed_ = false;  // a write failed since the port was last (re)opened
    int retryIn_ = 0;
    bool reopened_ = false;     // the port came back; the next report starts a new epoch
    bool linkUp_ = true;        // as last told through onLinkChange
    int silentTurns_ = 0;       // turns since the last valid reply
    quint32 lastWanted_ = 0;    // the wanted word of the previous turn
    bool reported_ = false;     // an input report came since this link started
    qint64 lastReportMs_ = 0;   // when the last input report came
    bool permittedSinceReport_ = false;  // a word since then let the machine clamp
};

class IOThread : public QThread {
    Q_OBJECT
public:
    // The board's port as it is now: the object ioSerialPort, made for the port number of the live
    // settings when there is none yet. The thread works on that object and reopens it under its
    // device name for as long as it runs; a port number changed in the settings later takes
    // effect at the next start of the station.
    explicit IOThread(QObject* parent = nullptr);
    // A thread on `port`, which `reopen` opens again after an outage (tests).
    IOThread(QIODevice* port, std::function<bool()> reopen, QObject* parent = nullptr);

    QIODevice* port() const { return port_; }

signals:
    void sigIOChange();
    // The board lost (false) or answering again (true); see IoLink::onLinkChange.
    void sigLinkChange(bool up);
protected:
    void run() override;

private:
    QIODevice* port_ = nullptr;
    std::function<bool()> reopen_;
};

class ControlPort : public QObject {
    Q_OBJECT
public:
    explicit ControlPort(QObject* parent = nullptr);

    void setOutput(int bit, bool on);
    void clearOutputs();
    void applyOutputs();
    int readBit(bool output, int bit);
    // An edge of `input` since the last call, also one the IO thread kept for it (see IoClampWatch).
    bool readInputEdge(int input);
    // The debounce of `input`, timed by the board's reports: 1 when it stayed active for `ms` from
    // its newest active edge (also when it has gone since), 0 when it went before that, -1 while
    // it has not been active that long yet (`*leftMs` to go). A decision ends the IO thread's hold
    // on the edge with the next word applied. Inputs the board never reported read their level.
    int inputLasted(int input, int ms, qint64* leftMs);
    // The inputs (bit k: input k) whose edge makes the cycle block the clamp right now.
    void watchClampInputs(int inputs);
    // The live settings changed from `before`: every output keeps its meaning at the machine in
    // the polarities now in force, and so do the last word and the bits the IO thread blocks the
    // clamp with by itself. At once: a station asked to end right after the change leaves the
    // machine blocked as it is now wired.
    void followSettings(const SystemParams& before);
    // ioInputChangeMs as it was when readInputEdge last read the input word.
    qint64 inputChangeMs() const { return inputChangeMs_; }
    // The input word readInputEdge last read came from a report of the board (false before this
    // station's link had any: every input then reads idle, whatever it is).
    bool inputsReported() const { return inputsReported_; }

    quint32 outputWord() const { return outputWord_; }
    quint32 inputWordCopy() const { return inputWordCopy_; }

    IOThread* ioThread = nullptr;  // set by startIoThread

signals:
    void sigIOChange();

private:
    bool previousLevel_[8] = {};
    quint32 linkEpoch_ = 0;  // the ioLinkEpoch the previous levels belong to
    quint32 outputWord_ = 0;
    quint32 inputWordCopy_ = 0;
    qint64 inputChangeMs_ = 0;
    quint32 reportsAtStart_ = 0;  // the board's reports counted before this station
    bool inputsReported_ = false;
    bool readingInputs_ = false;  // a word applied while reading the edges predates their handling
};

extern ControlPort* controlPort;  // the one IO board link, made by the main window

// Creates the IO board thread, keeps it in `port`, connects its change signal to the main window's
// cycle tick (queued: the thread is not the GUI thread) and starts it at time-critical priority.
void startIoThread(ControlPort* port);

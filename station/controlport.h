#pragma once
// Machine IO: the serial IO board link (`ControlPort` on the GUI thread, `IOThread` polling the
// board every 5 ms, what they share in the station's IoLinkState) and the result-lamp byte on the
// output-bit device. The rest of the station changes outputs only with setOutput + applyOutputs
// and reads inputs only with readInputEdge, readDoorOpening and readBit.
#include "station/ioframe.h"
#include "station/iolinkstate.h"

#include <QObject>
#include <QThread>
#include <functional>

class QIODevice;
class MoJuWizard;
class QextSerialBase;
class QString;
struct SystemParams;

// Sets or clears lamp bit `bit` (0..7) and, with a device open, writes the whole byte to it.
void setOutputBit(int bit, bool on);
// How the lamp byte reaches the device; tests replace it. Default: ioctl(fd, 0x5A018000 | byte).
void setLampWriter(std::function<void(int fd, quint8 byte)> writer);

// Opens "/dev/ttyS<ioPort>" (prefix movable for tests) at 115200 8N1, no flow control, making or
// replacing the link state's port object as needed; a port already open under that name is kept
// as it is. False when the device could not be opened; the IO thread keeps retrying. GUI thread,
// before the IO thread starts: it may delete the port object. `portNumber` -1: the live settings'
// IO port.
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
    // The board's port as it is now: the link state's port object, made for the port number of the live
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
    // The safety door (input 1) opened since the last call: its raw level left the closed one. A
    // read only: what an opening does to the outputs is the run cycle's step.
    bool readDoorOpening();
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
    // When a report last changed the input word, as it was when readInputEdge last read it.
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
    quint32 linkEpoch_ = 0;  // the link state's epoch the previous levels belong to
    bool doorLevel_ = false;  // input 1's raw level at the last door read ...
    quint32 doorEpoch_ = 0;   // ... and the epoch it belongs to
    quint32 outputWord_ = 0;
    quint32 inputWordCopy_ = 0;
    qint64 inputChangeMs_ = 0;
    quint32 reportsAtStart_ = 0;  // the board's reports counted before this station
    bool inputsReported_ = false;
};

// Creates the IO board thread, keeps it in the window's link, connects its change signal to the
// window's cycle tick (queued: the thread is not the GUI thread) and starts it at time-critical
// priority.
void startIoThread(MoJuWizard& window);

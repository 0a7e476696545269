#pragma once
// What the IO thread and the window's thread share of the board's link: the word the window wants
// on the board, the inputs the board last reported and when, and the clamp block the IO thread
// puts into every word by itself while the window's thread has not yet handled an opening. One
// object for the station's whole run (the board is driven before the window exists and after it
// went), one lock inside it; each thread reaches it only through the operations of its side.
#include <QMutex>
#include <QtGlobal>
#include <atomic>

class QextSerialBase;

// The clamp is blocked at a cycle start by the window's thread, which on a busy machine can be
// held for longer than the mould stays open. The IO thread then blocks it itself, at the edge:
// ControlPort publishes which inputs' edges the cycle would block the clamp on right now; an edge
// of one of them is kept for the window's thread (it sees the edge even when the input has gone
// again before it looked) and the clamp-block bits go into every word sent until that thread has
// taken the edge and applied a word after it.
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

class IoLinkState {
public:
    // ---- Start-up, before any window: the word the board is driven to first.
    void startWith(quint32 word);

    // ---- The window's side (ControlPort, on the window's thread).
    // A window's link starts: no debounce of it runs yet. What it needs to tell the board's
    // reports since then from those before it.
    struct Start {
        quint32 epoch = 0;
        quint32 reports = 0;
    };
    Start windowStarts();
    // The IO thread turns only once a window's link exists (before, the start-up word stands).
    bool windowReady() const { return windowReady_.load(); }
    // The word the board is to hold. The window applies it after the taken edges' handling: it
    // ends the IO thread's hold in the same step, so no word from before them can free the clamp
    // again (an edge still held or a debounce still running keeps it).
    void want(quint32 word);
    // What the window's thread reads of the board for input `input` in one look; an edge the IO
    // thread kept for it is taken (`kept`), and the hold then lasts until the next word applied.
    struct Look {
        quint32 inputs = 0;     // the input word as reported
        qint64 changeMs = 0;    // when a report last changed it (0: never)
        quint32 epoch = 0;      // counts the board's first reports after an outage
        quint32 reports = 0;    // reports read so far
        bool kept = false;      // the IO thread kept an edge of `input`
        bool debounced = false;  // `input`'s edge starts a debounce
    };
    Look look(int input);
    // The edge of `input` starts its debounce: the clamp stays blocked until it is decided.
    void debounceStarts(int input);
    // The debounce of `input` (board bit `source`, active low when `inverted`) timed by the board's
    // reports; see ControlPort::inputLasted. A decision ends the hold on it with the next word.
    int inputLasted(int input, int source, bool inverted, int ms, qint64* leftMs);
    // The inputs whose edge makes the cycle block the clamp, and how it is blocked.
    void watchClamp(const IoClampWatch& watch);
    IoClampWatch clampWatch() const;

    // ---- The IO thread's side (IoLink).
    quint32 wanted() const;
    // The wanted word as it goes out: the clamp blocked while a hold lasts.
    quint32 wordToSend() const;
    // A report of the board: input word `inputs` at `ms`. `afresh`: the first after an outage,
    // every input read from its idle level; `fromIdle`: the times of every bit start here. An edge
    // of a watched input blocks the clamp in `*sending` at once. True when the cycle is to look.
    bool boardReported(quint32 inputs, qint64 ms, bool fromIdle, bool afresh, quint32* sending);
    // `word` lets the machine clamp (false while no watch told how it is blocked).
    bool permitsClamp(quint32 word) const;

    // ---- The board's port object: made and replaced on the window's thread before the IO thread
    // starts; the IO thread keeps its own pointer to it.
    QextSerialBase* serialPort() const { return serialPort_; }
    void setSerialPort(QextSerialBase* port) { serialPort_ = port; }

    // ---- The result lamps on the output-bit device (the window's thread).
    int lampDevice() const { return lampFd_; }
    void setLampDevice(int fd) { lampFd_ = fd; }
    quint8 lampByte() const { return lampByte_; }
    void setLampByte(quint8 byte) { lampByte_ = byte; }

    // ---- Tests: a station's link from scratch, a word as if reported without its times, an outage.
    void resetForTest();
    void setInputsForTest(quint32 inputs);
    quint32 inputs() const;
    void outageForTest();
    quint8 heldEdges() const;

private:
    quint32 heldWordLocked(quint32 wanted) const;
    void releaseGlitchesLocked(quint32 inputs, qint64 ms);
    qint64 activeSinceLocked(int source, bool inverted) const;

    mutable QMutex mutex_;
    // Under mutex_.
    quint32 wanted_ = 0;
    quint32 inputs_ = 0;
    quint32 epoch_ = 0;
    qint64 inputChangeMs_ = 0;
    quint32 reports_ = 0;
    IoClampWatch watch_;
    quint8 heldEdges_ = 0;          // edges the IO thread blocked the clamp on, not yet taken
    bool holdUntilApplied_ = false;  // an edge was taken: the hold lasts until the next applied word
    // Edges of watched inputs whose debounce runs on the window's thread: the hold lasts until its
    // decision.
    quint8 debouncing_ = 0;
    // The board's own times of its inputs: when each bit of the input word last went on and off,
    // as the IO thread read the reports (the station's clock; 0 never).
    qint64 bitOn_[8] = {};
    qint64 bitOff_[8] = {};

    std::atomic<bool> windowReady_{false};
    QextSerialBase* serialPort_ = nullptr;
    int lampFd_ = -1;         // the output-bit device, -1 when it could not be opened
    quint8 lampByte_ = 0xFF;  // the lamp byte last written (all lamps off = 0xFF)
};

// The station's one link state, from its first moment to its last (never destroyed: the IO thread
// may still turn while the process ends).
IoLinkState& ioLinkState();

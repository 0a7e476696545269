#include "station/controlport.h"
#include "station/passworkers.h"

#include "app/languagetable.h"
#include "app/paramorigin.h"
#include "app/systemparams.h"
#include "app/systemutils.h"
#include "app/storefiles.h"
#include "platform/lastword.h"
#include "platform/overrides.h"
#include "platform/qextserialport.h"
#include "platform/stationclock.h"
#include "station/mojuwizard.h"
#include "widgets/messageboxes.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <atomic>
#include <sys/ioctl.h>

int ledDeviceFd = -1;
quint8 ledOutputByte = 0xFF;
QMutex* ioMutex = nullptr;
QMutex* failImageMutex = nullptr;
ControlPort* controlPort = nullptr;

quint32 ioWantedOutputs = 0;
quint32 ioCurrentInputs = 0;
quint32 ioLinkEpoch = 0;
qint64 ioInputChangeMs = 0;
IoClampWatch ioClampWatch;
quint8 ioHeldEdges = 0;
bool ioHoldUntilApplied = false;
int ioPortReady = 0;
bool safetyDoorOpened = false;
QextSerialBase* ioSerialPort = nullptr;

namespace {
quint32 gLastNotifiedOutputs = 0;  // GUI thread only
// The board's own times of its inputs: when each bit of the input word last went on and off, as
// the IO thread read the reports (the station's clock; 0 never). Only under ioMutex.
qint64 gBitOn[8] = {};
qint64 gBitOff[8] = {};
// Edges of the inputs IoClampWatch names whose debounce runs on the window's thread: the IO
// thread's hold lasts until its decision (ControlPort::inputLasted). Only under ioMutex.
quint8 gDebouncing = 0;
quint32 gReports = 0;  // input reports read by IO threads, under ioMutex
std::atomic<bool> gDriveRefused{false};
// A store held by another program is not waited for long at start: its last good copy tells the
// polarity as well, and until the first word goes out the machine is not held.
constexpr int kStartReadBusyMs = 200;

std::function<void(int, quint8)> gLampWriter = [](int fd, quint8 byte) {
    // The lamp driver takes the byte in the low bits of the request itself.
    ioctl(fd, 0x5A018000u | byte);
};

// The settings in force; a station without a loaded record (tests of the link alone) reads zeros.
const SystemParams& params()
{
    static const SystemParams zero{};
    return systemParams ? *systemParams : zero;
}

bool bitOf(quint32 word, int bit) { return (word >> bit) & 1u; }
}

void setLampWriter(std::function<void(int, quint8)> writer) { gLampWriter = std::move(writer); }

void setOutputBit(int bit, bool on)
{
    if (bit < 0 || bit > 7) return;
    if (on)
        ledOutputByte = quint8(ledOutputByte | (1u << bit));
    else
        ledOutputByte = quint8(ledOutputByte & ~(1u << bit));
    if (ledDeviceFd > 0 && gLampWriter) gLampWriter(ledDeviceFd, ledOutputByte);
}

namespace {
QString ioDeviceName(int portNumber) { return overrides::serialDevicePrefix() + QString::number(portNumber); }

bool openConfigured(QextSerialBase* serial)
{
    auto* port = static_cast<Posix_QextSerialPort*>(serial);
    port->close();
    if (!port->open(QIODevice::ReadWrite)) return false;
    port->setBaudRate(BAUD115200);
    port->setDataBits(DATA_8);
    port->setParity(PAR_NONE);
    port->setStopBits(STOP_1);
    port->setFlowControl(FLOW_OFF);
    port->setTimeout(1);
    // The station's last word goes to whichever terminal the board's port is now.
    if (serial == ioSerialPort) lastword::setDevice(port->handle());
    return true;
}
} // namespace

bool openIoSerialPort(int portNumber)
{
    const QString name = ioDeviceName(portNumber < 0 ? params().ioPort : portNumber);
    if (ioSerialPort && ioSerialPort->portName() != name) {
        if (ioSerialPort->isOpen()) lastword::setDevice(-1);
        delete ioSerialPort;
        ioSerialPort = nullptr;
    }
    // Opened at start already, and given the blocked word: closing it again would gain nothing.
    if (ioSerialPort && ioSerialPort->isOpen()) return true;
    if (!ioSerialPort) ioSerialPort = new Posix_QextSerialPort(name, QextSerialBase::Polling);
    return openConfigured(ioSerialPort);
}

quint32 outputWordWith(quint32 word, const SystemParams& p, int bit, bool on)
{
    if (bit < 0 || bit > 8) return word;
    const bool v = p.outputInitialState[bit] ? !on : on;
    const int m = p.output4Function;
    quint32 mask = 1u << bit;
    if (m != 0 && m - 1 == bit) mask |= 1u << 3;
    return v ? word | mask : word & ~mask;
}

quint32 blockedOutputWord(const SystemParams& p)
{
    quint32 word = 0;
    for (int bit = 0; bit <= 8; ++bit) word = outputWordWith(word, p, bit, false);
    word = outputWordWith(word, p, 0, true);
    return outputWordWith(word, p, 1, true);
}

quint32 lastOutputWord(const SystemParams& p, quint32 current)
{
    const bool alarm = bitOf(current, 2) != bool(p.outputInitialState[2]);
    return outputWordWith(blockedOutputWord(p), p, 2, alarm);
}

void armLastWord(const SystemParams& p, quint32 current)
{
    const quint32 word = lastOutputWord(p, current);
    if (lastword::armed() && lastword::word() == word) return;
    lastword::arm(word, IoFrame::make(IoSetOutputs, int(word)).bytes);
}

void refuseToDriveBoard(const QString& why)
{
    // Not even the last word: it was made for a polarity that is no longer known to be the machine's.
    lastword::disarm();
    if (!gDriveRefused.exchange(true)) qCritical().noquote() << "IO board: not driven for this run:" << why;
}

bool boardDriveRefused() { return gDriveRefused.load(); }

void resetBoardDriveRefusal() { gDriveRefused = false; }

bool driveBoardBlockedAtStart()
{
    // Only what the stores say is this machine's polarity: the factory's or a guess may be the
    // opposite, and "blocked" would then reach the machine as "allowed".
    SystemParams stored;
    const QString param = QStringLiteral("PARAM.db");
    // Settings put back from the factory default, or polarities made up, are no settings of this
    // machine until the operator vouched for them.
    const QString notMine = notThisMachines(param);
    if (!notMine.isEmpty()) {
        refuseToDriveBoard(notMine);
        return false;
    }
    QString why = readStoredSettings(param, &stored, kStartReadBusyMs);
    if (!why.isEmpty()) {
        // The copy only when nothing changed the file since it was made.
        QString copyWhy = lastGoodCopyStale(param);
        if (copyWhy.isEmpty()) copyWhy = readStoredSettings(lastGoodName(param), &stored, kStartReadBusyMs);
        if (!copyWhy.isEmpty()) {
            refuseToDriveBoard(why + QStringLiteral("; ") + copyWhy);
            return false;
        }
        qWarning().noquote() << "IO board: polarity from the last good copy at start:" << why;
    }
    const quint32 word = blockedOutputWord(stored);
    armLastWord(stored, word);
    {
        QMutexLocker lock(ioMutex);
        ioWantedOutputs = word;
    }
    if (!openIoSerialPort(stored.ioPort)) {
        qWarning() << "IO board port" << ioSerialPort->portName() << "could not be opened at start";
        return true;
    }
    sendIoFrame(IoSetOutputs, int(word));
    qInfo().noquote() << QStringLiteral("IO board: blocked word 0x%1 sent at start").arg(word, 0, 16);
    return true;
}

bool reopenIoSerialPort(QextSerialBase* port)
{
    return port && openConfigured(port);
}

void sendIoFrame(int command, int value)
{
    if (!ioSerialPort || !ioSerialPort->isOpen()) return;
    const IoFrame f = IoFrame::make(command, value);
    ioSerialPort->write(reinterpret_cast<const char*>(f.bytes), 6);
}

// ---------------------------------------------------------------------------------------------

IoLink::IoLink(QIODevice* port, std::function<bool()> reopen) : port_(port), reopen_(std::move(reopen))
{
    // The word the board is driven to from the start (by the echo rule): only later changes go
    // out at once.
    QMutexLocker lock(ioMutex);
    lastWanted_ = ioWantedOutputs;
}

void IoLink::send(int command, int value)
{
    if (command == IoSetOutputs) {
        // Without a known polarity any word may mean the opposite at the machine.
        if (gDriveRefused.load()) return;
        // Ending: the word the cycle gave may not follow the last word onto the wire.
        if (lastword::ending() && lastword::armed()) value = int(lastword::word());
    }
    const IoFrame f = IoFrame::make(command, value);
    // A failed write is how an outage is often noticed first; ensurePort reports it.
    if (port_->write(reinterpret_cast<const char*>(f.bytes), 6) < 0) writeFailed_ = true;
}

void IoLink::setLinkUp(bool up)
{
    if (up == linkUp_) return;
    linkUp_ = up;
    if (onLinkChange) onLinkChange(up);
}

bool IoLink::ensurePort()
{
    auto* serial = qobject_cast<Posix_QextSerialPort*>(port_);
    const bool usable = port_ && port_->isOpen() && !(serial && serial->hungUp()) && !writeFailed_;
    if (usable && portOk_) return true;
    if (portOk_) {
        // Logged once per outage: the thread runs every 5 ms and must not flood the log.
        qWarning() << "IO board port" << (serial ? serial->portName() : QString()) << "not usable"
                   << (serial ? serial->lastError() : 0) << "- retrying";
        portOk_ = false;
        retryIn_ = 0;
        scanner_.clear();
        setLinkUp(false);
        if (port_ && port_->isOpen()) {
            if (port_ == ioSerialPort) lastword::setDevice(-1);
            port_->close();
        }
    }
    if (retryIn_-- > 0 || !reopen_) return false;
    retryIn_ = kRetryTurns;
    if (!reopen_()) return false;
    portOk_ = true;
    writeFailed_ = false;
    reopened_ = true;
    qInfo() << "IO board port open again";
    return true;
}

namespace {
// With ioMutex held: the input bits of `watch` whose edge is in the change from `before` to `now`.
quint8 clampEdges(const IoClampWatch& watch, quint32 before, quint32 now, bool fromIdle)
{
    quint8 edges = 0;
    for (int k = 0; k < 8; ++k) {
        if (!(watch.inputs & (1u << k))) continue;
        const bool inv = watch.inverted & (1u << k);
        const bool was = !fromIdle && bitOf(before, watch.source[k]) != inv;
        const bool is = bitOf(now, watch.source[k]) != inv;
        if (!was && is) edges |= quint8(1u << k);
    }
    return edges;
}

// With ioMutex held: the wanted word as it goes out, the clamp blocked while a hold lasts.
quint32 heldWord(quint32 wanted)
{
    if (!ioHeldEdges && !ioHoldUntilApplied) return wanted;
    return (wanted & ~ioClampWatch.blockMask) | ioClampWatch.blockBits;
}

// With ioMutex held: `word` lets the machine clamp (false while no watch told how it is blocked).
bool clampPermitted(quint32 word)
{
    const IoClampWatch& w = ioClampWatch;
    return w.blockMask != 0 && (word & w.blockMask) != w.blockBits;
}

// With ioMutex held: the times of the bits that changed from `before` to `now`, reported at `ms`;
// `fromIdle`: every bit as if it had just come to its level.
void stampInputs(quint32 before, quint32 now, bool fromIdle, qint64 ms)
{
    for (int b = 0; b < 8; ++b) {
        const bool on = bitOf(now, b);
        if (!fromIdle && on == bitOf(before, b)) continue;
        (on ? gBitOn : gBitOff)[b] = ms;
    }
}

// With ioMutex held: when input bit `source`, active low when `inverted`, last became active.
qint64 activeSince(int source, bool inverted) { return inverted ? gBitOff[source] : gBitOn[source]; }

// With ioMutex held: a held or debouncing edge whose input went again before the interval was no
// opening (the window's thread finds the same at its latch): the clamp goes back to its word now.
void releaseGlitches(quint32 inputs, qint64 ms)
{
    const IoClampWatch& w = ioClampWatch;
    if (w.debounceMs <= 0) return;
    const quint8 open = ioHeldEdges | gDebouncing;
    for (int k = 0; k < 8; ++k) {
        if (!(open & (1u << k))) continue;
        const bool inv = w.inverted & (1u << k);
        if (bitOf(inputs, w.source[k]) != inv) continue;  // still active
        if (ms - activeSince(w.source[k], inv) >= w.debounceMs) continue;  // it lasted
        ioHeldEdges = quint8(ioHeldEdges & ~(1u << k));
        gDebouncing = quint8(gDebouncing & ~(1u << k));
    }
}
} // namespace

void IoLink::turn()
{
    quint32 wanted;
    {
        QMutexLocker lock(ioMutex);
        wanted = heldWord(ioWantedOutputs);
    }
    if (lastword::ending() && lastword::armed()) wanted = lastword::word();
    if (!ioPortReady) return;
    if (!ensurePort()) return;

    // A board whose cable is out often leaves the port open and just stays silent.
    if (++silentTurns_ >= kSilentTurns) {
        silentTurns_ = kSilentTurns;
        setLinkUp(false);
    }
    // A changed word goes out in this turn, not only when a reply disagrees with it: on a busy
    // machine the board's replies can stall for longer than a result pulse lasts, and the pulse
    // would never reach the machine (the clamp stays blocked and the machine stops).
    bool resend = false;
    const qint64 n = port_->bytesAvailable();
    if (n > 0) {
        const qint64 got = port_->read(reinterpret_cast<char*>(receive_), qMin<qint64>(n, sizeof receive_));
        if (got > 0) scanner_.append(receive_, static_cast<int>(got));
        scanner_.scan([&](const quint8* r) {
            silentTurns_ = 0;
            setLinkUp(true);
            if (r[1] != 2) return;  // query replies and unknown types are consumed without effect
            const quint32 inputs = ioReplyInputs(r);
            const qint64 now = stationClock::nowMs();
            const qint64 gap = reported_ ? now - lastReportMs_ : 0;
            if (!reopened_ && permittedSinceReport_ && gap > kShortestClosedMs) {
                qWarning().noquote() << QStringLiteral("IO board: no report for %1 ms while the clamp was permitted: "
                                                       "every input is read afresh").arg(gap);
                reopened_ = true;
            }
            const bool fromIdle = reopened_ || !reported_;
            reported_ = true;
            lastReportMs_ = now;
            permittedSinceReport_ = false;
            bool changed;
            {
                QMutexLocker lock(ioMutex);
                ++gReports;
                changed = inputs != ioCurrentInputs || reopened_;
                if (inputs != ioCurrentInputs) ioInputChangeMs = now;
                stampInputs(ioCurrentInputs, inputs, fromIdle, now);
                // After an outage every input starts from its idle level, as for the window's thread.
                const quint8 edges = clampEdges(ioClampWatch, ioCurrentInputs, inputs, reopened_);
                if (edges) {
                    ioHeldEdges |= edges;
                    // Out in this turn: the window's thread may not get to the edge for seconds.
                    wanted = heldWord(wanted);
                }
                releaseGlitches(inputs, now);
                ioCurrentInputs = inputs;
                if (reopened_) ++ioLinkEpoch;
            }
            reopened_ = false;
            if (changed && onInputChange) onInputChange();
            if (ioReplyEcho(r) != wanted) resend = true;
        });
    }
    if (wanted != lastWanted_) resend = true;
    lastWanted_ = wanted;
    if (resend) send(IoSetOutputs, static_cast<int>(wanted));
    {
        QMutexLocker lock(ioMutex);
        if (clampPermitted(wanted)) permittedSinceReport_ = true;
    }

    ++turnCounter_;
    if (turnCounter_ == 200) {
        send(IoQueryA, 0);
    } else if (turnCounter_ == 210) {
        send(IoQueryB, 0);
        turnCounter_ = 0;
    } else {
        send(IoPollInputs, 0);
    }
}

IOThread::IOThread(QObject* parent) : QThread(parent)
{
    if (!ioSerialPort) ioSerialPort = new Posix_QextSerialPort(ioDeviceName(params().ioPort), QextSerialBase::Polling);
    QextSerialBase* serial = ioSerialPort;
    port_ = serial;
    reopen_ = [serial] { return reopenIoSerialPort(serial); };
}

IOThread::IOThread(QIODevice* port, std::function<bool()> reopen, QObject* parent)
    : QThread(parent), port_(port), reopen_(std::move(reopen))
{
}

void IOThread::run()
{
    // The 5 ms poll must keep its pace while other programs load every core.
    makeThreadRealTime();
    IoLink link(port_, reopen_);
    link.onInputChange = [this] {
        windowLead().raise();
        emit sigIOChange();
    };
    link.onLinkChange = [this](bool up) { emit sigLinkChange(up); };
    while (!isInterruptionRequested()) {
        link.turn();
        QThread::msleep(5);
    }
}

// ---------------------------------------------------------------------------------------------

ControlPort::ControlPort(QObject* parent) : QObject(parent)
{
    inputWordCopy_ = 0;
    if (ioMutex) {
        QMutexLocker lock(ioMutex);
        linkEpoch_ = ioLinkEpoch;
        reportsAtStart_ = gReports;
        gDebouncing = 0;  // no debounce of this station runs yet
    }
    ioPortReady = 1;
    if (!openIoSerialPort())
        qWarning() << "IO board port" << (ioSerialPort ? ioSerialPort->portName() : QString()) << "could not be opened";
    // Nothing has looked at the mould yet: the first word the link may send blocks the clamp and
    // the ejector, and so does the last one the station leaves, in the polarity now in force.
    outputWord_ = blockedOutputWord(params());
    applyOutputs();
}

void ControlPort::setOutput(int bit, bool on) { outputWord_ = outputWordWith(outputWord_, params(), bit, on); }

void ControlPort::clearOutputs()
{
    for (int bit = 0; bit <= 8; ++bit) setOutput(bit, false);
}

void ControlPort::applyOutputs()
{
    // The last word first: a station that ends now keeps the alarm as the machine is told it.
    if (!boardDriveRefused()) armLastWord(params(), outputWord_);
    {
        QMutexLocker lock(ioMutex);
        ioWantedOutputs = outputWord_;
        // The word that follows the taken edges' handling ends the IO thread's hold, in the same
        // step: no word from before them can free the clamp again.
        if (!readingInputs_ && !ioHeldEdges && !gDebouncing) ioHoldUntilApplied = false;
    }
    if (outputWord_ != gLastNotifiedOutputs) {
        gLastNotifiedOutputs = outputWord_;
        emit sigIOChange();
    }
}

int ControlPort::readBit(bool output, int bit)
{
    if (output) return (bit >= 0 && bit <= 8) ? int(bitOf(outputWord_, bit)) : 0;
    if (bit < 0 || bit > 7) return 0;
    return int(bitOf(inputWordCopy_, bit) != bool(params().inputInvert[bit]));
}

bool ControlPort::readInputEdge(int input)
{
    if (input < 0 || input > 7) return false;
    const SystemParams& p = params();
    quint32 epoch;
    bool kept, debounced;
    {
        QMutexLocker lock(ioMutex);
        inputWordCopy_ = ioCurrentInputs;
        inputChangeMs_ = ioInputChangeMs;
        inputsReported_ = inputsReported_ || gReports != reportsAtStart_;
        epoch = ioLinkEpoch;
        kept = ioHeldEdges & (1u << input);
        debounced = (ioClampWatch.inputs & (1u << input)) && ioClampWatch.debounceMs > 0;
        if (kept) {
            ioHeldEdges = quint8(ioHeldEdges & ~(1u << input));
            ioHoldUntilApplied = true;
        }
    }
    readingInputs_ = true;
    if (epoch != linkEpoch_) {
        // The board reports again after an outage: every input starts from its idle level.
        linkEpoch_ = epoch;
        for (int i = 0; i < 8; ++i) previousLevel_[i] = p.inputInvert[i] != 0;
    }
    const int r = p.input4Function;
    if (r >= 1 && r <= 4)
        inputWordCopy_ = (inputWordCopy_ & ~8u) | (quint32(bitOf(inputWordCopy_, r - 1)) << 3);

    const bool b = bitOf(inputWordCopy_, input);
    const bool prev = previousLevel_[input];
    const bool inverted = p.inputInvert[input];
    // A kept edge counts also when the input has gone again before this thread looked.
    const bool edge = kept || (!prev && b && !inverted) || (prev && !b && inverted);

    if (p.machineKind != MachineTwoColor && p.machineKind != MachineTurntable) {
        const bool d = bitOf(inputWordCopy_, 1);
        const bool q = previousLevel_[1];
        const bool opened = p.inputInvert[1] ? (!q && d) : (q && !d);
        if (opened) {
            // The alarm as the machine sees it: with "Alarm initial state" the raw bit is inverted.
            if (bitOf(outputWord_, 2) != bool(p.outputInitialState[2])) setOutput(2, false);
            applyOutputs();
            safetyDoorOpened = true;
        }
    }
    previousLevel_[input] = b;
    readingInputs_ = false;
    if (edge && debounced) {
        // The edge's debounce runs from now: the clamp stays blocked until it is decided.
        QMutexLocker lock(ioMutex);
        gDebouncing |= quint8(1u << input);
        ioHoldUntilApplied = true;
    }
    return edge;
}

int ControlPort::inputLasted(int input, int ms, qint64* leftMs)
{
    if (input < 0 || input > 7) return 0;
    const SystemParams& p = params();
    const int r = p.input4Function;
    const int source = input == 3 && r >= 1 && r <= 4 ? r - 1 : input;
    const bool inverted = p.inputInvert[input];
    QMutexLocker lock(ioMutex);
    const qint64 since = activeSince(source, inverted);
    const bool active = bitOf(ioCurrentInputs, source) != inverted;
    int lasted;
    if (since <= 0) {
        lasted = active;  // never reported coming on: as it stands
    } else if (!active) {
        // It went: the reports say when, so a look that came late still sees it lasted.
        lasted = (inverted ? gBitOn[source] : gBitOff[source]) - since >= ms;
    } else {
        const qint64 into = stationClock::nowMs() - since;
        if (into < ms) {
            if (leftMs) *leftMs = ms - into;
            return -1;
        }
        lasted = 1;
    }
    if (gDebouncing & (1u << input)) {
        gDebouncing = quint8(gDebouncing & ~(1u << input));
        ioHoldUntilApplied = true;
    }
    return lasted;
}

void ControlPort::watchClampInputs(int inputs)
{
    const SystemParams& p = params();
    IoClampWatch w;
    w.inputs = quint8(inputs);
    const int r = p.input4Function;
    for (int k = 0; k < 8; ++k) {
        w.source[k] = quint8(k == 3 && r >= 1 && r <= 4 ? r - 1 : k);
        if (p.inputInvert[k]) w.inverted |= quint8(1u << k);
    }
    w.debounceMs = qMax(0, p.inputCheckInterval) * 100;
    // The bits setOutput(0, true) sets, in the word as sent.
    const quint32 word = outputWord_;
    setOutput(0, true);
    const quint32 blocked = outputWord_;
    setOutput(0, false);
    w.blockMask = blocked ^ outputWord_;
    w.blockBits = blocked & w.blockMask;
    outputWord_ = word;
    QMutexLocker lock(ioMutex);
    ioClampWatch = w;
}

void ControlPort::followSettings(const SystemParams& before)
{
    const SystemParams& now = params();
    // What each output means at the machine now, read in the polarities it was set in. The
    // reserve output that mirrored another has no meaning of its own: it follows its source again.
    bool on[9];
    for (int bit = 0; bit <= 8; ++bit) on[bit] = bitOf(outputWord_, bit) != bool(before.outputInitialState[bit]);
    if (before.output4Function != 0) on[3] = false;
    quint32 word = outputWordWith(0, now, 3, on[3]);
    for (int bit = 0; bit <= 8; ++bit)
        if (bit != 3) word = outputWordWith(word, now, bit, on[bit]);
    if (word != outputWord_)
        qWarning().noquote() << QStringLiteral("IO board: output polarities changed, word 0x%1 is now 0x%2")
                                    .arg(outputWord_, 0, 16)
                                    .arg(word, 0, 16);
    outputWord_ = word;
    watchClampInputs(ioClampWatch.inputs);
    applyOutputs();
}

void startIoThread(ControlPort* port)
{
    if (!port) return;
    windowLead().setThread(pthread_self());  // called on the window's thread
    port->ioThread = new IOThread;
    // The thread's signal arrives queued on the GUI thread: the run tick never runs on the IO thread.
    if (mainWindow) QObject::connect(port->ioThread, &IOThread::sigIOChange, mainWindow, &MoJuWizard::Run);
    // The operator is told when the board is lost: without it no input starts a cycle and no
    // output reaches the machine. The notice stays until confirmed.
    if (mainWindow)
        QObject::connect(port->ioThread, &IOThread::sigLinkChange, mainWindow, [](bool up) {
            qWarning() << "IO board" << (up ? "answers again" : "lost");
            if (!up && mainWindow) mainWindow->showBoardLost();
        });
    port->ioThread->start(QThread::TimeCriticalPriority);
    // An orderly end stops the link before the last word, so that nothing follows it.
    lastword::setLinkStopper([thread = port->ioThread] {
        thread->requestInterruption();
        thread->wait(1000);
    });
}

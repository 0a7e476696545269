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
#include <atomic>
#include <sys/ioctl.h>

namespace {
quint32 gLastNotifiedOutputs = 0;  // GUI thread only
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
    IoLinkState& io = ioLinkState();
    const quint8 byte = io.lampByte();
    io.setLampByte(on ? quint8(byte | (1u << bit)) : quint8(byte & ~(1u << bit)));
    if (io.lampDevice() > 0 && gLampWriter) gLampWriter(io.lampDevice(), io.lampByte());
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
    if (serial == ioLinkState().serialPort()) lastword::setDevice(port->handle());
    return true;
}
} // namespace

bool openIoSerialPort(int portNumber)
{
    IoLinkState& io = ioLinkState();
    const QString name = ioDeviceName(portNumber < 0 ? params().ioPort : portNumber);
    if (io.serialPort() && io.serialPort()->portName() != name) {
        if (io.serialPort()->isOpen()) lastword::setDevice(-1);
        delete io.serialPort();
        io.setSerialPort(nullptr);
    }
    // Opened at start already, and given the blocked word: closing it again would gain nothing.
    if (io.serialPort() && io.serialPort()->isOpen()) return true;
    if (!io.serialPort()) io.setSerialPort(new Posix_QextSerialPort(name, QextSerialBase::Polling));
    return openConfigured(io.serialPort());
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
    ioLinkState().startWith(word);
    if (!openIoSerialPort(stored.ioPort)) {
        qWarning() << "IO board port" << ioLinkState().serialPort()->portName() << "could not be opened at start";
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
    QextSerialBase* port = ioLinkState().serialPort();
    if (!port || !port->isOpen()) return;
    const IoFrame f = IoFrame::make(command, value);
    port->write(reinterpret_cast<const char*>(f.bytes), 6);
}

// ---------------------------------------------------------------------------------------------

IoLink::IoLink(QIODevice* port, std::function<bool()> reopen) : port_(port), reopen_(std::move(reopen))
{
    // The word the board is driven to from the start (by the echo rule): only later changes go
    // out at once.
    lastWanted_ = ioLinkState().wanted();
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
            if (port_ == ioLinkState().serialPort()) lastword::setDevice(-1);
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

void IoLink::turn()
{
    IoLinkState& io = ioLinkState();
    quint32 wanted = io.wordToSend();
    if (lastword::ending() && lastword::armed()) wanted = lastword::word();
    if (!io.windowReady()) return;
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
            // An edge the cycle would block the clamp on blocks it in this turn's word already.
            const bool changed = io.boardReported(inputs, now, fromIdle, reopened_, &wanted);
            reopened_ = false;
            if (changed && onInputChange) onInputChange();
            if (ioReplyEcho(r) != wanted) resend = true;
        });
    }
    if (wanted != lastWanted_) resend = true;
    lastWanted_ = wanted;
    if (resend) send(IoSetOutputs, static_cast<int>(wanted));
    if (io.permitsClamp(wanted)) permittedSinceReport_ = true;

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
    IoLinkState& io = ioLinkState();
    if (!io.serialPort()) io.setSerialPort(new Posix_QextSerialPort(ioDeviceName(params().ioPort), QextSerialBase::Polling));
    QextSerialBase* serial = io.serialPort();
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
    const IoLinkState::Start start = ioLinkState().windowStarts();
    linkEpoch_ = doorEpoch_ = start.epoch;
    reportsAtStart_ = start.reports;
    if (!openIoSerialPort()) {
        QextSerialBase* port = ioLinkState().serialPort();
        qWarning() << "IO board port" << (port ? port->portName() : QString()) << "could not be opened";
    }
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
    ioLinkState().want(outputWord_);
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
    const IoLinkState::Look look = ioLinkState().look(input);
    inputWordCopy_ = look.inputs;
    inputChangeMs_ = look.changeMs;
    inputsReported_ = inputsReported_ || look.reports != reportsAtStart_;
    const bool kept = look.kept;
    if (look.epoch != linkEpoch_) {
        // The board reports again after an outage: every input starts from its idle level.
        linkEpoch_ = look.epoch;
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
    previousLevel_[input] = b;
    // The edge's debounce runs from now: the clamp stays blocked until it is decided.
    if (edge && look.debounced) ioLinkState().debounceStarts(input);
    return edge;
}

bool ControlPort::readDoorOpening()
{
    const SystemParams& p = params();
    const IoLinkState::Look look = ioLinkState().look(-1);
    // After an outage the door, as every input, starts from its idle level.
    if (look.epoch != doorEpoch_) {
        doorEpoch_ = look.epoch;
        doorLevel_ = p.inputInvert[1] != 0;
    }
    const bool level = bitOf(look.inputs, 1);
    const bool opened = p.inputInvert[1] ? (!doorLevel_ && level) : (doorLevel_ && !level);
    doorLevel_ = level;
    return opened;
}

int ControlPort::inputLasted(int input, int ms, qint64* leftMs)
{
    if (input < 0 || input > 7) return 0;
    const SystemParams& p = params();
    const int r = p.input4Function;
    const int source = input == 3 && r >= 1 && r <= 4 ? r - 1 : input;
    return ioLinkState().inputLasted(input, source, p.inputInvert[input] != 0, ms, leftMs);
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
    ioLinkState().watchClamp(w);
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
    watchClampInputs(ioLinkState().clampWatch().inputs);
    applyOutputs();
}

void startIoThread(MoJuWizard& window)
{
    ControlPort* port = window.controlPort();
    if (!port) return;
    windowLead().setThread(pthread_self());  // called on the window's thread
    port->ioThread = new IOThread;
    // The thread's signal arrives queued on the GUI thread: the run tick never runs on the IO thread.
    QObject::connect(port->ioThread, &IOThread::sigIOChange, &window, &MoJuWizard::Run);
    // The operator is told when the board is lost: without it no input starts a cycle and no
    // output reaches the machine. The notice stays until confirmed.
    QObject::connect(port->ioThread, &IOThread::sigLinkChange, &window, [w = &window](bool up) {
        qWarning() << "IO board" << (up ? "answers again" : "lost");
        if (!up) w->showBoardLost();
    });
    port->ioThread->start(QThread::TimeCriticalPriority);
    // An orderly end stops the link before the last word, so that nothing follows it.
    lastword::setLinkStopper([thread = port->ioThread] {
        thread->requestInterruption();
        thread->wait(1000);
    });
}

#include "app/systemparams.h"
#include "platform/qextserialport.h"
#include "station/controlport.h"
#include "platform/lastword.h"
#include "station/mojuwizard.h"
#include "app/reentryguard.h"
#include "tests/support/eventwait.h"
#include "tools/ioboard/simioboard.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>
#include <vector>

namespace {
QByteArray hex(const QByteArray& b) { return b.toHex(' ').toUpper(); }
QByteArray frameBytes(const IoFrame& f) { return QByteArray(reinterpret_cast<const char*>(f.bytes), 6); }

QByteArray reply(int type, quint32 inputs, quint32 echo, bool goodSum = true)
{
    quint8 r[8] = {0x5F, quint8(type), quint8(inputs), quint8(inputs >> 8), quint8(echo), quint8(echo >> 8), 0, 0xF5};
    r[6] = quint8(checksum8(r, 6) + (goodSum ? 0 : 1));
    return QByteArray(reinterpret_cast<const char*>(r), 8);
}

// The board's side as the turn sees it: what it will read, and everything written to it.
class FakePort : public QIODevice {
public:
    FakePort() { open(ReadWrite | Unbuffered); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return incoming.size(); }
    QByteArray incoming, written;
    QList<QByteArray> frames() const
    {
        QList<QByteArray> out;
        for (int i = 0; i + 6 <= written.size(); i += 6) out << written.mid(i, 6);
        return out;
    }

protected:
    qint64 readData(char* d, qint64 max) override
    {
        const qint64 n = qMin<qint64>(max, incoming.size());
        memcpy(d, incoming.constData(), size_t(n));
        incoming.remove(0, int(n));
        return n;
    }
    qint64 writeData(const char* d, qint64 n) override
    {
        written.append(d, int(n));
        return n;
    }
};

class IoBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Never the machine's own serial ports: a port name that leads nowhere unless a test
        // puts a simulated board there.
        qputenv("MOLDEYE_SERIAL_PREFIX", (portDir.path() + "/ttyS").toLocal8Bit());
        saved = systemParams;
        systemParams = &params;
        params = SystemParams{};
        ioLinkState().resetForTest();
    }
    void TearDown() override
    {
        systemParams = saved;
        lastword::resetForTest();
        resetBoardDriveRefusal();
    }
    QTemporaryDir portDir;
    SystemParams params{};
    SystemParams* saved = nullptr;
};
}

TEST(IoFrames, BytesAndChecksums)
{
    EXPECT_EQ(hex(frameBytes(IoFrame::make(2, 0))), QByteArray("5F 02 00 00 61 F5"));
    EXPECT_EQ(hex(frameBytes(IoFrame::make(1, 0x0005))), QByteArray("5F 01 05 00 65 F5"));
    EXPECT_EQ(hex(frameBytes(IoFrame::make(1, 0x01FF))), QByteArray("5F 01 FF 01 60 F5"));
    EXPECT_EQ(checksum8(nullptr, 0), 0);
    const quint8 wrap[3] = {0xFF, 0x02, 0x00};
    EXPECT_EQ(checksum8(wrap, 3), 0x01);
}

TEST(IoFrames, ScannerFindsRepliesAndResynchronises)
{
    const QByteArray a = reply(2, 0x001, 0), b = reply(2, 0x302, 0x1FF);
    struct Case {
        const char* what;
        QList<QByteArray> reads;
        QList<QByteArray> expected;
        int tail;
    } cases[] = {
        {"two in one read", {a + b}, {a, b}, 0},
        {"split over two reads", {b.left(5), b.mid(5)}, {b}, 0},
        {"bad checksum then good", {reply(2, 7, 7, false) + a}, {a}, 0},
        {"leading garbage", {QByteArray("\x01\x02\xF5\x00", 4) + a}, {a}, 0},
        {"stray 0x5F", {QByteArray("\x5F", 1) + b}, {b}, 0},
        {"incomplete tail kept", {a + b.left(7)}, {a}, 7},
    };
    for (const auto& c : cases) {
        IoReplyScanner s;
        QList<QByteArray> found;
        for (const QByteArray& r : c.reads) {
            s.append(reinterpret_cast<const quint8*>(r.constData()), r.size());
            s.scan([&](const quint8* rep) { found << QByteArray(reinterpret_cast<const char*>(rep), 8); });
        }
        EXPECT_EQ(found, c.expected) << c.what;
        EXPECT_EQ(s.fill(), c.tail) << c.what;
    }
    IoReplyScanner full;
    const QByteArray big(1100, '\x11');
    EXPECT_EQ(full.append(reinterpret_cast<const quint8*>(big.constData()), big.size()), 76);
    EXPECT_EQ(full.fill(), 1024);
    full.scan([](const quint8*) { FAIL(); });
    EXPECT_EQ(full.fill(), 7) << "all but the last 7 bytes can be discarded";
}

TEST_F(IoBoard, TurnScheduleOver420Turns)
{
    FakePort port;
    IoLink link(&port, {});
    for (int t = 0; t < 420; ++t) link.turn();
    const auto frames = port.frames();
    ASSERT_EQ(frames.size(), 420);
    for (int t = 1; t <= 420; ++t) {
        const int want = (t == 200 || t == 410) ? 3 : (t == 210 || t == 420) ? 4 : 2;
        EXPECT_EQ(quint8(frames[t - 1][1]), want) << "turn " << t;
        EXPECT_EQ(frames[t - 1].mid(2, 2), QByteArray(2, '\0'));
    }
    EXPECT_EQ(link.turnCounter(), 0);
}

TEST_F(IoBoard, OutputsAreResentOncePerTurnOnlyOnADisagreeingEcho)
{
    FakePort port;
    ioLinkState().want(0x0005);
    IoLink link(&port, {});
    int changes = 0;
    link.onInputChange = [&] { ++changes; };

    port.incoming = reply(2, 0, 0x0005);
    link.turn();
    EXPECT_EQ(port.frames().size(), 1) << "echo agrees: only the poll";

    port.written.clear();
    port.incoming = reply(2, 0, 0) + reply(2, 0, 0x0001) + reply(3, 0, 0) + reply(7, 0, 0);
    link.turn();
    ASSERT_EQ(port.frames().size(), 2);
    EXPECT_EQ(hex(port.frames()[0]), QByteArray("5F 01 05 00 65 F5")) << "one command 1 for two bad echoes";
    EXPECT_EQ(quint8(port.frames()[1][1]), 2);
    EXPECT_EQ(changes, 0);

    port.written.clear();
    port.incoming = reply(2, 0x0009, 0x0005) + reply(2, 0x0009, 0x0005);
    link.turn();
    EXPECT_EQ(changes, 1) << "the same input word twice is one change";
    EXPECT_EQ(ioLinkState().inputs(), 0x0009u);
}

// A result pulse (100 ms) while the board's replies stall: each change of the wanted word goes out
// in the next turn by itself, the pulse and its end, in order; a word the board already shows is
// not sent again.
TEST_F(IoBoard, AChangedWordGoesOutInTheNextTurnWithoutWaitingForAReply)
{
    FakePort port;
    ioLinkState().want(0x0005);
    IoLink link(&port, {});
    port.incoming = reply(2, 0, 0x0005);
    link.turn();
    ASSERT_EQ(port.frames().size(), 1) << "the board shows the word: only the poll";

    port.written.clear();
    ioLinkState().want(0x0007);  // the pulse, no reply waiting
    link.turn();
    ioLinkState().want(0x0005);  // and its end, still no reply
    link.turn();
    link.turn();
    const auto frames = port.frames();
    ASSERT_EQ(frames.size(), 5);
    EXPECT_EQ(hex(frames[0]), hex(frameBytes(IoFrame::make(1, 0x0007)))) << "the pulse before the poll";
    EXPECT_EQ(quint8(frames[1][1]), 2);
    EXPECT_EQ(hex(frames[2]), hex(frameBytes(IoFrame::make(1, 0x0005)))) << "then its end";
    EXPECT_EQ(quint8(frames[3][1]), 2);
    EXPECT_EQ(quint8(frames[4][1]), 2) << "an unchanged word waits for a disagreeing echo";

    // The stalled replies arrive at last, the board showing the end of the pulse: nothing more.
    port.written.clear();
    port.incoming = reply(2, 0, 0x0007) + reply(2, 0, 0x0005);
    link.turn();
    ASSERT_EQ(port.frames().size(), 2) << "an old echo that disagrees still asks for the word once";
    EXPECT_EQ(hex(port.frames()[0]), hex(frameBytes(IoFrame::make(1, 0x0005))));
}

// The station's first word and its last, in the machine's polarity: every output idle, the clamp
// and the ejector blocked. Once the station is ending (a signal, a crash), the link sends nothing
// but that word, whatever the cycle wanted; a station that cannot tell the polarity sends no word.
TEST_F(IoBoard, FirstLastAndRefusedWords)
{
    struct Row {
        const char* name;
        int clampInverted, alarmInverted, mirror;
        quint32 blocked;
    };
    const Row rows[] = {
        {"as shipped: the alarm inverted", 0, 1, 0, 0x7},
        {"the clamp inverted", 1, 1, 0, 0x6},
        {"output 4 mirrors the clamp", 0, 0, 1, 0xB},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        params.outputInitialState[0] = r.clampInverted;
        params.outputInitialState[2] = r.alarmInverted;
        params.output4Function = r.mirror;
        EXPECT_EQ(blockedOutputWord(params), r.blocked);
        ControlPort port;
        EXPECT_EQ(port.outputWord(), r.blocked) << "the first word the link may send";
        EXPECT_TRUE(lastword::armed());
        EXPECT_EQ(lastword::word(), r.blocked);
        lastword::resetForTest();
    }

    FakePort port;
    ioLinkState().want(0x0005);
    IoLink link(&port, {});
    params = SystemParams{};
    armLastWord(params, blockedOutputWord(params));
    port.incoming = reply(2, 0, 0x0001);
    link.turn();
    ASSERT_EQ(hex(port.frames()[0]), hex(frameBytes(IoFrame::make(1, 0x0005)))) << "running: the cycle's word";
    port.written.clear();
    lastword::sendNow();  // a signal handler's: no device here, but the station is ending now
    port.incoming = reply(2, 0, 0x0005);
    link.turn();
    ASSERT_FALSE(port.frames().isEmpty());
    EXPECT_EQ(hex(port.frames()[0]), hex(frameBytes(IoFrame::make(1, blockedOutputWord(params))))) << "ending: the last word only";
    for (const QByteArray& f : port.frames()) {
        if (quint8(f[1]) != 1) continue;
        EXPECT_EQ(hex(f), hex(frameBytes(IoFrame::make(1, blockedOutputWord(params)))));
    }

    lastword::resetForTest();
    refuseToDriveBoard(QStringLiteral("test"));
    port.written.clear();
    ioLinkState().want(0x0001);
    port.incoming = reply(2, 0, 0x0005);
    link.turn();
    for (const QByteArray& f : port.frames()) EXPECT_NE(quint8(f[1]), 1) << "a word went to a board of unknown polarity";
}

// The operator changes an output's polarity on the IO page while the clamp is blocked and the
// alarm on. Every output keeps its meaning at the machine as it is now wired: the word the board
// holds, the last word a SIGTERM sends right after, and the bits the IO thread blocks the clamp
// with by itself at the next edge. The last word keeps the alarm on.
TEST_F(IoBoard, APolarityChangedAtRunTimeIsFollowedAtOnce)
{
    struct Row {
        const char* name;
        int clampInverted, alarmInverted, mirror;  // after the change
    };
    const Row rows[] = {
        {"the clamp inverted", 1, 1, 0},
        {"the alarm no longer inverted", 0, 0, 0},
        {"output 4 now mirrors the clamp", 0, 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        params = SystemParams{};
        params.outputInitialState[2] = 1;  // as shipped
        ControlPort port;
        port.setOutput(0, true);
        port.setOutput(2, true);
        port.applyOutputs();
        port.watchClampInputs(1);
        const SystemParams before = params;
        params.outputInitialState[0] = r.clampInverted;
        params.outputInitialState[2] = r.alarmInverted;
        params.output4Function = r.mirror;
        port.followSettings(before);

        const quint32 clampBlocked = r.clampInverted ? 0u : 1u;
        const quint32 alarmOn = r.alarmInverted ? 0u : 4u;
        const quint32 mirrored = r.mirror ? clampBlocked << 3 : 0u;
        EXPECT_EQ(port.outputWord(), clampBlocked | 2u | alarmOn | mirrored) << "the word the board holds, the ejector blocked too";
        EXPECT_EQ(ioLinkState().wanted(), port.outputWord());
        ASSERT_TRUE(lastword::armed());
        EXPECT_EQ(lastword::word(), clampBlocked | 2u | alarmOn | mirrored) << "the last word: clamp and ejector blocked, the alarm on";
        EXPECT_EQ(ioLinkState().clampWatch().blockBits & 1u, clampBlocked) << "the IO thread's own block";
        lastword::resetForTest();
    }
}

TEST_F(IoBoard, ControlPortOutputsInversionAndMirror)
{
    ControlPort port;
    int emitted = 0;
    QObject::connect(&port, &ControlPort::sigIOChange, [&] { ++emitted; });

    params.outputInitialState[0] = 1;
    port.clearOutputs();
    EXPECT_EQ(port.outputWord() & 1u, 1u) << "idle level of an inverted output is on";
    port.applyOutputs();
    EXPECT_EQ(ioLinkState().wanted(), port.outputWord());
    EXPECT_EQ(emitted, 1);
    port.applyOutputs();
    EXPECT_EQ(emitted, 1) << "no change, no signal";

    params.outputInitialState[0] = 0;
    params.output4Function = 1;  // output 0 mirrored onto bit 3
    port.clearOutputs();
    port.setOutput(0, true);
    EXPECT_EQ(port.outputWord(), 0x9u);
    port.setOutput(1, true);
    EXPECT_EQ(port.outputWord(), 0xBu);
    port.setOutput(0, false);
    EXPECT_EQ(port.outputWord(), 0x2u);
    EXPECT_EQ(port.readBit(true, 1), 1);
    EXPECT_EQ(port.readBit(true, 12), 0) << "out-of-range bits read as 0";
    port.setOutput(40, true);
    EXPECT_EQ(port.outputWord(), 0x2u);
}

TEST_F(IoBoard, InputEdgesInversionRemapAndSafetyDoor)
{
    ControlPort port;
    auto feed = [&](quint32 w) { ioLinkState().setInputsForTest(w); };

    feed(0x1);
    EXPECT_TRUE(port.readInputEdge(0));
    EXPECT_FALSE(port.readInputEdge(0)) << "an edge is reported once";
    feed(0x0);
    EXPECT_FALSE(port.readInputEdge(0)) << "falling edge of a plain input";

    params.inputInvert[2] = 1;
    feed(0x4);
    EXPECT_FALSE(port.readInputEdge(2));
    feed(0x0);
    EXPECT_TRUE(port.readInputEdge(2)) << "an inverted input reports the falling raw edge";
    EXPECT_EQ(port.readBit(false, 2), 1);

    params.input4Function = 2;  // input 3 follows input 1
    feed(0x2);
    port.readInputEdge(1);
    EXPECT_EQ(port.inputWordCopy(), 0xAu) << "input 1 itself unchanged, copied to input 3";
    feed(0x0);

    // Safety door: input 1 leaves its closed level (falls; rises when inverted), once per opening,
    // whatever the machine; it is only read, the word stays as the cycle applied it. After an
    // outage the door starts from its idle level (open), as every input.
    for (const bool inverted : {false, true}) {
        SCOPED_TRACE(inverted ? "inverted" : "plain");
        params = SystemParams{};
        params.inputInvert[1] = inverted;
        const quint32 closed = inverted ? 0x0u : 0x2u, open = closed ^ 0x2u;
        ControlPort p2;
        p2.setOutput(2, true);
        p2.applyOutputs();
        const quint32 word = ioLinkState().wanted();
        feed(closed);
        EXPECT_FALSE(p2.readDoorOpening());
        feed(open);
        EXPECT_TRUE(p2.readDoorOpening()) << "the door opened";
        EXPECT_FALSE(p2.readDoorOpening()) << "once";
        EXPECT_EQ(ioLinkState().wanted(), word) << "a read drives no output";
        feed(closed);
        EXPECT_FALSE(p2.readDoorOpening()) << "closing is no opening";
        ioLinkState().outageForTest();
        feed(open);
        EXPECT_FALSE(p2.readDoorOpening()) << "a door found open after an outage was not seen opening";
        feed(closed);
        p2.readDoorOpening();
        feed(open);
        EXPECT_TRUE(p2.readDoorOpening()) << "the next opening after it";
    }
}

// The board's cable out while the mould closed and opened again: its first report after the port
// came back shows the mould open end active, as before the outage. Read afresh, as at start-up, it
// starts the cycle the station would otherwise never see; an input at its idle level starts nothing.
TEST_F(IoBoard, AnInputActiveInTheFirstReportAfterAnOutageIsAnEdge)
{
    params.inputInvert[2] = 1;
    ControlPort port;
    FakePort fake;
    int reopens = 0;
    IoLink link(&fake, [&] {
        ++reopens;
        return fake.open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    });
    const quint32 openDoorClosedInput2Idle = 0x1 | 0x2 | 0x4;
    fake.incoming = reply(2, openDoorClosedInput2Idle, 0);
    link.turn();
    for (int i = 0; i < 3; ++i) port.readInputEdge(i);

    fake.close();  // the cable is pulled; the turn notices and opens the port again
    link.turn();
    ASSERT_EQ(reopens, 1);
    EXPECT_FALSE(port.readInputEdge(0)) << "nothing reported since the port came back";
    fake.incoming = reply(2, openDoorClosedInput2Idle, 0);
    link.turn();
    EXPECT_TRUE(port.readInputEdge(0)) << "mould open end active in the first report after the outage";
    EXPECT_FALSE(port.readInputEdge(0)) << "once";
    EXPECT_FALSE(port.readInputEdge(2)) << "an inverted input at its idle level";
    EXPECT_FALSE(port.readDoorOpening()) << "a closed door does not read as opened";

    fake.incoming = reply(2, openDoorClosedInput2Idle, 0);
    link.turn();
    EXPECT_FALSE(port.readInputEdge(0)) << "later reports of the same word are no edge";
}

// The board lost, as the operator must be told of it: a port that became unusable, a board that
// never answers from start-up on, and one that falls silent with its port still open; each outage
// is told once, and the first answer after it once.
TEST_F(IoBoard, ALostBoardIsToldOnceAndItsReturnOnce)
{
    FakePort fake;
    IoLink link(&fake, [&] { return fake.open(QIODevice::ReadWrite | QIODevice::Unbuffered); });
    QList<bool> told;
    link.onLinkChange = [&](bool up) { told << up; };
    const struct {
        const char* what;
        std::function<void()> cut;
    } outages[] = {
        {"never answering", [] {}},
        {"port unusable", [&] { fake.close(); }},
        {"silent with its port open", [] {}},
    };
    for (const auto& o : outages) {
        SCOPED_TRACE(o.what);
        told.clear();
        o.cut();
        for (int i = 0; i < IoLink::kSilentTurns + 5; ++i) link.turn();
        EXPECT_EQ(told, QList<bool>{false});
        fake.incoming = reply(2, 0, 0);
        link.turn();
        link.turn();
        EXPECT_EQ(told, (QList<bool>{false, true}));
    }
    told.clear();
    for (int i = 0; i < IoLink::kSilentTurns - 10; ++i) {
        fake.incoming = reply(2, 0, 0);
        link.turn();
    }
    EXPECT_TRUE(told.isEmpty()) << "a board that answers is not lost";
}

TEST(RunTick, NestedCallIsDroppedAndOutputChangesArriveQueued)
{
    bool busy = false;
    int ran = 0;
    std::function<void()> tick = [&] {
        ReentryGuard g(busy);
        if (!g.entered()) return;
        ++ran;
        tick();  // as if result handling re-entered the tick
    };
    tick();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(busy);
}

// ---- over a real pseudo-terminal, with the simulated board -------------------------------------

namespace {
class OverPty : public IoBoard {
protected:
    void SetUp() override
    {
        IoBoard::SetUp();
        board.reset(new SimIoBoard(portDir.path() + "/ttyS0"));
        ASSERT_TRUE(board->plug());
        params.ioPort = 0;
    }
    void TearDown() override
    {
        if (thread) {
            thread->requestInterruption();
            thread->wait();
            delete thread;
        }
        board.reset();
        IoBoard::TearDown();
    }
    void startThread()
    {
        thread = new IOThread;
        QObject::connect(thread, &IOThread::sigIOChange, thread, [this] { ++changes; }, Qt::DirectConnection);
        thread->start();
    }
    static bool waitUntil(const std::function<bool()>& f, int ms = 5000) { return waitFor(f, ms); }
    std::unique_ptr<SimIoBoard> board;
    IOThread* thread = nullptr;
    std::atomic<int> changes{0};
};
}

TEST_F(OverPty, InputChangeGivesOneSignalAndOutputsReachTheBoardWithinThreeTurns)
{
    ControlPort port;
    startThread();
    ASSERT_TRUE(waitUntil([&] { return board->count(2) > 3; }));
    const int before = changes;
    board->setInputs(0x1);
    ASSERT_TRUE(waitUntil([&] { return changes > before; }));
    QThread::msleep(50);
    EXPECT_EQ(changes - before, 1);

    port.setOutput(4, true);
    // Cleared before the change, so that its command 1 is among what the board records: cleared
    // after it, a fast station's command 1 was gone and every poll until the check counted.
    board->clearCommands();
    port.applyOutputs();
    ASSERT_TRUE(waitUntil([&] { return board->outputs() == port.outputWord(); }));
    int polls = 0;
    bool sent = false;
    for (const auto& c : board->commands()) {
        if (c.command == 1) {
            sent = true;
            break;
        }
        polls += c.command == 2;
    }
    EXPECT_TRUE(sent) << "the board took the word without a command 1";
    // The exact rule (command 1 in the turn that parses the first disagreeing echo) is checked
    // turn by turn above. Over a real terminal a board starved of the processor reads the polls
    // sent before the change only after the clear, so here only a loose bound holds, looser on a
    // busy machine.
    EXPECT_LE(polls, int(10 * machineLoadFactor())) << "command 1 follows within a few turns";
}

TEST_F(OverPty, GarbageAndBadChecksumsResynchronise)
{
    ControlPort port;
    startThread();
    ASSERT_TRUE(waitUntil([&] { return board->count(2) > 3; }));
    board->corruptNext(3);
    board->sendGarbage(QByteArray("\x5F\x5F\x02\x00", 4));
    board->splitReplies(true);
    board->setInputs(0x8);
    ASSERT_TRUE(waitUntil([&] { return ioLinkState().inputs() == 0x8u; }));
}

TEST_F(OverPty, UnplugAndReplugRecoversWithoutFloodingTheLog)
{
    static std::atomic<int> warnings{0};
    warnings = 0;
    const QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        if (m.contains(QLatin1String("not usable"))) ++warnings;
    });
    ControlPort port;
    startThread();
    ASSERT_TRUE(waitUntil([&] { return board->count(2) > 3; }));
    board->unplug();
    // As an unplugged adapter's device node goes: the freed terminal name may be the next
    // pseudo-terminal of any program on the machine, which the station's retries must not open.
    EXPECT_FALSE(QFileInfo(portDir.path() + "/ttyS0").isSymLink()) << "the link outlives the board";
    // Noticed however busy the machine is; then the outage goes on for some hundred turns (fewer
    // on a busy machine), each of which finds no board.
    EXPECT_TRUE(waitUntil([&] { return warnings.load() > 0; })) << "the outage was never logged";
    QThread::msleep(1500);
    EXPECT_EQ(warnings.load(), 1) << "one line per outage, not one per turn";
    ASSERT_TRUE(board->plug());
    board->setInputs(0x4);
    EXPECT_TRUE(waitUntil([&] { return ioLinkState().inputs() == 0x4u; }, 8000));
    qInstallMessageHandler(old);
}

// While the board is out, the terminal number it had is free, and the machine hands it to the
// next program that asks for a terminal (another test's board, a shell). The station, retrying its
// port, must not reach that stranger's terminal through the old name.
TEST_F(OverPty, UnpluggedBoardLeavesNoTerminalToReachAStranger)
{
    ControlPort port;
    startThread();
    ASSERT_TRUE(waitUntil([&] { return board->count(2) > 3; }));
    const QString old = board->slavePath();
    board->unplug();
    // Terminals are numbered from the lowest free one: once the station has let go of its end,
    // the next terminal asked for gets the old number (the ones before it are held meanwhile).
    std::vector<int> held;
    int stranger = -1;
    waitUntil([&] {
        int master = -1, slave = -1;
        char name[128] = {};
        if (held.size() > 64 || openpty(&master, &slave, name, nullptr, nullptr) != 0) return true;
        fcntl(master, F_SETFD, FD_CLOEXEC);
        ::close(slave);
        if (QString::fromLocal8Bit(name) == old) stranger = master;
        else held.push_back(master);
        return stranger >= 0;
    }, 5000);
    for (int fd : held) ::close(fd);
    if (stranger < 0) GTEST_SKIP() << "the machine did not hand out " << old.toStdString() << " again";
    // The thread retries about once a second: three seconds give it several chances.
    const bool reached = waitUntil([&] {
        pollfd p{stranger, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
    }, 3000);
    ::close(stranger);
    EXPECT_FALSE(reached) << "the station wrote to the terminal that took the unplugged board's number";
}

// ---- the IO thread keeps the port it started with ------------------------------------------------

namespace {
// A port the IO thread writes to from its own thread: writes fail while `failing` is set.
class OutagePort : public QIODevice {
public:
    OutagePort() { open(ReadWrite | Unbuffered); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return 0; }
    std::atomic<bool> failing{false};
    std::atomic<int> writes{0};

protected:
    qint64 readData(char*, qint64) override { return 0; }
    qint64 writeData(const char*, qint64 n) override
    {
        if (failing) return -1;
        ++writes;
        return n;
    }
};
}

TEST_F(IoBoard, ThreadReopensTheObjectItWasGivenAfterAnOutage)
{
    OutagePort port;
    std::atomic<int> reopens{0};
    IOThread thread(&port, [&] {
        ++reopens;
        port.failing = false;
        return port.open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    });
    thread.start();
    static std::atomic<int> warnings{0};
    warnings = 0;
    const QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        if (m.contains(QLatin1String("not usable"))) ++warnings;
    });
    ASSERT_TRUE(waitFor([&] { return port.writes > 3; }, 10000));
    params.ioPort = 3;  // the settings screen changes the live number: nothing happens to the thread
    port.failing = true;
    ASSERT_TRUE(waitFor([&] { return reopens == 1; }, 10000));
    const int before = port.writes;
    ASSERT_TRUE(waitFor([&] { return port.writes > before + 3; }, 10000));
    thread.requestInterruption();
    thread.wait();
    qInstallMessageHandler(old);
    EXPECT_EQ(warnings.load(), 1) << "an outage noticed by a failed write is reported once";
    EXPECT_EQ(reopens, 1);
    EXPECT_EQ(thread.port(), &port);
}

TEST_F(OverPty, LivePortNumberChangeDoesNotMoveTheThreadOffItsPort)
{
    static std::atomic<int> reopened{0};
    static std::atomic<int> unusable{0};
    reopened = 0;
    unusable = 0;
    const QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        if (m.contains(QLatin1String("IO board port open again"))) ++reopened;
        if (m.contains(QLatin1String("not usable"))) ++unusable;
    });
    ControlPort port;
    QextSerialBase* const opened = ioLinkState().serialPort();
    ASSERT_NE(opened, nullptr);
    startThread();
    ASSERT_TRUE(waitUntil([&] { return board->count(2) > 3; }));
    EXPECT_EQ(thread->port(), opened);
    // The number changes in the live settings (ttyS1 does not exist), then the board drops out.
    params.ioPort = 1;
    board->unplug();
    // Out until the thread has noticed: on a busy machine it may not turn for a while.
    ASSERT_TRUE(waitUntil([&] { return unusable.load() > 0; })) << "the outage was never noticed";
    ASSERT_TRUE(board->plug());
    board->setInputs(0x4);
    EXPECT_TRUE(waitUntil([&] { return ioLinkState().inputs() == 0x4u; }, 8000));
    qInstallMessageHandler(old);
    EXPECT_EQ(reopened.load(), 1);
    EXPECT_EQ(unusable.load(), 1) << "one warning per outage, whichever call notices it";
    EXPECT_EQ(ioLinkState().serialPort(), opened);
    EXPECT_EQ(thread->port(), opened);
    EXPECT_TRUE(opened->portName().endsWith(QLatin1String("/ttyS0")));
}

// The window's thread is held (here: the test's thread, which owns the ControlPort, does nothing)
// while the mould opens and closes again. The IO thread blocks the clamp at the edge of an input
// the cycle blocks on, keeps it blocked through the window's older word, hands it the edge it never
// saw, and lets go only after the word that follows the edge's handling. Any other edge leaves the
// output alone. With a debounce the hold lasts through it, and the board's own reports time it:
// an opening that lasted the interval counts though gone when the window's thread looks, a shorter
// glitch costs one brief block. A board silent through a close and the next opening while the clamp
// was permitted is read afresh, as after an outage: the open mould is an edge again. The board's
// own command log is the evidence.
TEST_F(OverPty, AHeldWindowThreadCannotMissTheEdgeThatBlocksTheClamp)
{
    struct Row {
        const char* name;
        int watch;        // inputs whose edge blocks the clamp now
        quint32 before, after;  // the board's inputs
        int input;        // the input whose edge the window's thread looks for
        bool blocks;
        int invert0 = 0;  // input 0 active low
        int clampInverted = 0;  // the clamp output as shipped inverted: blocked is 0
        int input4 = 0;   // input 3 reads this input (1..4)
        int debounce = 0;       // the input check interval, 0.1 s
        int activePolls = 20;   // polls (about 5 ms each) the input stays at `after` before it goes back
        int lasted = -1;        // debounced: the latch's verdict (1 lasted; 0 a glitch, freed at its fall)
        int silentPolls = 0;    // polls the board leaves unanswered, through a close and the next opening
        bool blockedSilent = false;  // the clamp blocked meanwhile: nothing could have been hidden
    };
    const Row rows[] = {
        {"the mould opens: blocked at once", 1, 0, 1, 0, true},
        {"the clamp output inverted: blocked is a 0 bit", 1, 0, 1, 0, true, 0, 1},
        {"input 0 active low: its edge is the falling bit", 1, 1, 0, 0, true, 1},
        {"input 3 reads input 1", 1 << 3, 0, 2, 3, true, 0, 0, 2},
        {"the mould closes: no edge", 1, 1, 0, 0, false},
        {"an input the cycle does not block on", 1, 0, 4, 2, false},
        {"nothing blocks now (stopped)", 0, 0, 1, 0, false},
        {"debounced 0.2 s: open 0.4 s, gone by the latch", 1, 0, 1, 0, true, 0, 0, 0, 2, 80, 1},
        {"debounced 0.2 s: a glitch of 30 ms, one brief block", 1, 0, 1, 0, true, 0, 0, 0, 2, 6, 0},
        {"silent 2 s through the close and the next opening", 1, 1, 1, 0, true, 0, 0, 0, 0, 20, -1, 400},
        {"silent 2 s with the clamp blocked: nothing hidden", 1, 1, 1, 0, false, 0, 0, 0, 0, 20, -1, 400, true},
    };
    ControlPort port;
    startThread();
    ASSERT_TRUE(waitUntil([&] { return board->count(2) > 3; }));
    const auto polls = [&](int n) {
        const int from = board->count(2);
        return waitUntil([&] { return board->count(2) >= from + n; }, 5000 + n * 20);
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        params.inputInvert[0] = r.invert0;
        params.outputInitialState[0] = r.clampInverted;
        params.input4Function = r.input4;
        params.inputCheckInterval = r.debounce;
        // Settled: the clamp free, the inputs at `before` and seen by the window's thread.
        port.clearOutputs();
        port.setOutput(0, true);
        const quint32 blocked = port.outputWord();
        port.clearOutputs();
        const quint32 free = port.outputWord();
        ASSERT_NE(blocked & 1u, free & 1u);
        if (r.blockedSilent) port.setOutput(0, true);
        const quint32 settled = port.outputWord();
        port.watchClampInputs(0);
        board->setInputs(r.before);
        ASSERT_TRUE(waitUntil([&] { return ioLinkState().inputs() == r.before; }));
        for (int i = 0; i < 8; ++i) port.readInputEdge(i);
        port.applyOutputs();
        port.watchClampInputs(r.watch);
        ASSERT_TRUE(waitUntil([&] { return board->outputs() == settled; }));
        // Replies still on their way with the word before (the port starts out blocked) would ask
        // for the free word once more: let them pass before the edge.
        ASSERT_TRUE(polls(5));
        board->clearCommands();

        // Held: the input changes (and, where it blocks, goes back as the mould closes) while the
        // window's thread does nothing.
        const qint64 edgeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch()).count();
        if (r.silentPolls) {
            // The board falls silent; the mould closes, stays closed a second and opens again.
            board->dropNext(r.silentPolls);
            ASSERT_TRUE(polls(r.silentPolls / 8));
            board->setInputs(r.before & ~1u);
            ASSERT_TRUE(polls(r.silentPolls / 2));
            board->setInputs(r.after);
            ASSERT_TRUE(waitUntil([&] { return board->dropsLeft() == 0; }, 20000));
            ASSERT_TRUE(polls(r.activePolls));
        } else {
            board->setInputs(r.after);
            ASSERT_TRUE(waitUntil([&] { return ioLinkState().inputs() == r.after; }));
            ASSERT_TRUE(polls(r.activePolls));
            if (r.blocks) {
                board->setInputs(r.before);
                ASSERT_TRUE(waitUntil([&] { return ioLinkState().inputs() == r.before; }));
            }
        }
        ASSERT_TRUE(polls(20));
        std::vector<SimIoBoard::Command> held = board->commands();
        std::vector<SimIoBoard::Command> words;
        for (const auto& c : held)
            if (c.command == 1) words.push_back(c);
        if (!r.blocks) {
            EXPECT_TRUE(words.empty()) << "the output moved on an edge that does not block: first word "
                                       << (words.empty() ? 0 : words.front().value);
            EXPECT_EQ(board->outputs(), settled);
            EXPECT_FALSE(port.readInputEdge(r.input) && r.silentPolls) << "a silence the clamp kept safe read as an edge";
            continue;
        }
        ASSERT_FALSE(words.empty()) << "the clamp was not blocked while the window's thread was held";
        EXPECT_EQ(quint32(words.front().value), blocked);
        if (r.lasted == 0) {
            // The glitch went before the interval: the IO thread lets the clamp go again by itself.
            ASSERT_GE(words.size(), 2u);
            EXPECT_EQ(quint32(words.back().value), free);
            std::printf("  %s: edge at +0 ms, clamp blocked at +%lld ms, free again at +%lld ms\n", r.name,
                        static_cast<long long>(words.front().ms - edgeMs), static_cast<long long>(words.back().ms - edgeMs));
            EXPECT_FALSE(port.readInputEdge(r.input)) << "the glitch is handed on as an edge";
            qint64 left = -1;
            EXPECT_EQ(port.inputLasted(r.input, r.debounce * 100, &left), 0) << "the glitch counts as an opening";
            EXPECT_EQ(board->outputs(), free);
            continue;
        }
        for (const auto& w : words) EXPECT_EQ(quint32(w.value) & 1u, blocked & 1u) << "freed at " << w.ms - edgeMs << " ms";
        std::printf("  %s: edge at +0 ms, clamp blocked at +%lld ms\n", r.name, static_cast<long long>(words.front().ms - edgeMs));
        EXPECT_EQ(board->outputs(), blocked);

        // The window's thread wakes with a word from before the edge: the clamp stays blocked.
        port.applyOutputs();
        ASSERT_TRUE(polls(10));
        EXPECT_EQ(board->outputs(), blocked) << "the window's older word freed the clamp";
        // It is handed the edge although the input has gone, handles it, and only then may a
        // word free the clamp (here the OK that follows).
        EXPECT_TRUE(port.readInputEdge(r.input));
        if (r.debounce) {
            // Its word while the debounce runs frees nothing; the latch finds the opening lasted,
            // though the input has gone by now.
            port.applyOutputs();
            ASSERT_TRUE(polls(10));
            EXPECT_EQ(board->outputs(), blocked) << "the clamp freed while the debounce ran";
            qint64 left = -1;
            EXPECT_EQ(port.inputLasted(r.input, r.debounce * 100, &left), r.lasted);
        }
        port.setOutput(0, true);
        port.applyOutputs();
        port.setOutput(0, false);
        port.applyOutputs();
        EXPECT_TRUE(waitUntil([&] { return board->outputs() == free; })) << "the OK after the edge frees the clamp";
    }
}

#pragma once
// What the relay's tests share: a loopback endpoint that keeps every byte it receives, a
// synthetic I420 picture, PSNR, and running ffmpeg/ffprobe.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

// Milliseconds on the monotonic clock, for every time a test compares: a build machine's wall
// clock is stepped by its time service (a frame once looked 22 s late in a test of 19 s).
int64_t steadyMs();

// Listens on 127.0.0.1 (a free port), takes one connection at a time and records each
// connection's bytes until the peer closes it.
class CaptureListener {
public:
    // readBytesPerSecond > 0: reads no faster than that (a slow uplink), with the receive buffer
    // set to receiveBuffer bytes when that is > 0.
    explicit CaptureListener(int readBytesPerSecond = 0, int receiveBuffer = 0);
    ~CaptureListener();
    int port() const { return port_; }
    int connections();
    QByteArray bytes(int connection);
    // When the bytes of a connection arrived: (steadyMs(), bytes received so far), one per read.
    std::vector<std::pair<int64_t, int64_t>> arrivals(int connection);
    // The same on the LoadClock (tests/support/eventwait.h), for times judged on a busy machine.
    std::vector<std::pair<int64_t, int64_t>> quietArrivals(int connection);
    // Bounded waits (the bound on a LoadClock); false when the time ran out.
    bool waitForBytes(int connection, int count, int timeoutMs = 10000);
    bool waitForClose(int connection, int timeoutMs = 10000);
    // A paused reader reads nothing (its window fills and the sender backs up) until resumed.
    void setPaused(bool paused) { paused_ = paused; }
    // Closes the current connection from this side, as an endpoint that goes away does.
    void dropConnection();

private:
    void loop();
    // Waits, with the lock held while `done` is asked, until it holds or `timeoutMs` passed.
    bool waitUntil(const std::function<bool()>& done, int timeoutMs);

    int port_ = 0;
    int rate_ = 0;
    std::atomic<bool> paused_{false};
    int receiveBuffer_ = 0;
    std::vector<std::vector<std::pair<int64_t, int64_t>>> arrivals_;
    std::vector<std::vector<std::pair<int64_t, int64_t>>> quietArrivals_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    int connFd_ = -1;
    bool dropRequested_ = false;
    std::vector<QByteArray> data_;
    std::vector<bool> closed_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

// Frame `index` of a moving test picture, I420, w x h (even).
void fillPattern(uint8_t* i420, int width, int height, int index);
std::vector<uint8_t> patternFrame(int width, int height, int index);
double psnr(const uint8_t* a, const uint8_t* b, size_t size);

struct ToolResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
// Runs a program to its end (bounded); exitCode -1 when it could not run or timed out.
ToolResult runTool(const QString& program, const QStringList& args, int timeoutMs = 60000);
// The TS part of a captured push: everything after the PUT request's empty line.
QByteArray afterPutHeader(const QByteArray& capture);
// A free loopback TCP port at the moment of the call.
int freeLoopbackPort();

// A frame number drawn as blocks into the top-left corner of a picture, so it survives H.264:
// kCounterBits blocks of kCounterBlock pixels, white for 1, between a white and a black guard.
constexpr int kCounterBits = 14;
constexpr int kCounterBlock = 32;
// Block i (0 = white guard, 1..kCounterBits = bits, high bit first, kCounterBits + 1 = black
// guard): its left and top edge and whether it is white for `value`.
int counterBlockX(int i);
int counterBlockY();
bool counterBlockWhite(int i, int value);
// Draws `value` into an 8-bit luma plane; reads it back (-1 when the guards do not read).
void drawCounter(uint8_t* luma, int stride, int value);
int readCounter(const uint8_t* luma, int stride);
// Height of the strip that holds the counter.
constexpr int kCounterStrip = 64;

// One decoded video frame of a TS file: its presentation time (90 kHz, as in the stream) and
// the counter read from it (-1 when unreadable).
struct StreamFrame {
    int64_t pts = 0;
    int counter = -1;
};
// Decodes a TS file with ffprobe and ffmpeg. ok false when a tool failed; `errors` holds what the
// decoder reported at error level.
struct DecodedStream {
    bool ok = false;
    int width = 0, height = 0;
    QByteArray profile;
    std::vector<StreamFrame> frames;
    QByteArray errors;
};
DecodedStream decodeCounters(const QString& tsFile);

// When each video PES (a frame) of a captured push arrived: its PTS and the steadyMs() at which
// its last TS packet had fully arrived. capture is the whole connection: the PUT line and the
// stream after it, or the stream alone when putLine is false (a sender that is not the relay).
std::vector<std::pair<int64_t, int64_t>> videoPesArrivals(const QByteArray& capture,
                                                         const std::vector<std::pair<int64_t, int64_t>>& arrivals,
                                                         bool putLine = true);

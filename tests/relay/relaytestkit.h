#pragma once
// What the relay's tests share: a loopback endpoint that keeps every byte it receives, a
// synthetic I420 picture, PSNR, and running ffmpeg/ffprobe.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

// Listens on 127.0.0.1 (a free port), takes one connection at a time and records each
// connection's bytes until the peer closes it.
class CaptureListener {
public:
    CaptureListener();
    ~CaptureListener();
    int port() const { return port_; }
    int connections();
    QByteArray bytes(int connection);
    // Bounded waits; false when the time ran out.
    bool waitForBytes(int connection, int count, int timeoutMs = 10000);
    bool waitForClose(int connection, int timeoutMs = 10000);
    // Closes the current connection from this side, as an endpoint that goes away does.
    void dropConnection();

private:
    void loop();

    int port_ = 0;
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

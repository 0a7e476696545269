#pragma once
// Machine IO as the rest of the station sees it: the output-bit device, the shared IO locks, the IO
// board link `ControlPort` and its thread. This is the least the start-up needs; the board protocol
// itself lives here once it is built.
#include <QObject>
#include <QThread>

class QMutex;

extern int ledDeviceFd;          // descriptor of the output-bit device, -1 when it could not be opened
extern quint8 ledOutputByte;     // the lamp byte last written (all lamps off = 0xFF)
extern QMutex* ioMutex;          // output and input words between ControlPort and IOThread
extern QMutex* failImageMutex;   // NG image hand-over between main window, camera views and image writer

// Sets or clears lamp bit `bit` (0..7) and, with a device open, writes the whole byte to it.
void setOutputBit(int bit, bool on);

class IOThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
signals:
    void sigIOChange();
protected:
    void run() override;
};

class ControlPort : public QObject {
    Q_OBJECT
public:
    explicit ControlPort(QObject* parent = nullptr);
    IOThread* ioThread = nullptr;  // set by startIoThread
signals:
    void sigIOChange();
};

extern ControlPort* controlPort;  // the one IO board link, made by the main window

// Creates the IO board thread, keeps it in `port`, connects its change signal to the main window's
// cycle tick and starts it with the caller's priority.
void startIoThread(ControlPort* port);

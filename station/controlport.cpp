#include "station/controlport.h"

#include "station/mojuwizard.h"

#include <QMutex>
#include <sys/ioctl.h>

int ledDeviceFd = -1;
quint8 ledOutputByte = 0xFF;
QMutex* ioMutex = nullptr;
QMutex* failImageMutex = nullptr;
ControlPort* controlPort = nullptr;

void setOutputBit(int bit, bool on)
{
    if (bit < 0 || bit > 7) return;
    if (on)
        ledOutputByte = quint8(ledOutputByte | (1u << bit));
    else
        ledOutputByte = quint8(ledOutputByte & ~(1u << bit));
    // The lamp driver takes the byte in the low bits of the request itself.
    if (ledDeviceFd > 0) ioctl(ledDeviceFd, 0x5A018000u | ledOutputByte);
}

void IOThread::run()
{
    // Without the board protocol the thread only waits; it ends with the process.
    exec();
}

ControlPort::ControlPort(QObject* parent) : QObject(parent) {}

void startIoThread(ControlPort* port)
{
    if (!port) return;
    port->ioThread = new IOThread;
    if (mainWindow) QObject::connect(port->ioThread, &IOThread::sigIOChange, mainWindow, &MoJuWizard::Run);
    port->ioThread->start();
}

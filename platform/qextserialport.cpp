/*
 * Drives a serial line through a non-blocking file descriptor wrapped as a QIODevice. The setters
 * store their value and push the full set to the terminal; open() repeats that on a fresh
 * descriptor, so settings survive closing and reopening. Reads and writes pass straight to the
 * kernel and record failures in lastError_ and hungUp_, which close() leaves readable.
 */
#include "platform/qextserialport.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

QextSerialBase::QextSerialBase(const QString& name, QueryMode mode) : name_(name), mode_(mode) {}

Posix_QextSerialPort::Posix_QextSerialPort(const QString& name, QueryMode mode) : QextSerialBase(name, mode) {}

Posix_QextSerialPort::~Posix_QextSerialPort() { close(); }

bool Posix_QextSerialPort::open(OpenMode mode)
{
    if (fd_ >= 0) close();
    int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    if ((mode & ReadWrite) == ReadWrite)
        flags |= O_RDWR;
    else if (mode & WriteOnly)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    fd_ = ::open(name_.toLocal8Bit().constData(), flags);
    if (fd_ < 0) {
        lastError_ = errno;
        return false;
    }
    lastError_ = 0;
    hungUp_ = false;
    applySettings();
    // Unbuffered keeps QIODevice from draining the descriptor into a buffer of its own, so
    // FIONREAD keeps counting the waiting bytes.
    return QIODevice::open(mode | Unbuffered);
}

void Posix_QextSerialPort::close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (isOpen()) QIODevice::close();
}

qint64 Posix_QextSerialPort::bytesAvailable() const
{
    if (fd_ < 0) return 0;
    int n = 0;
    if (ioctl(fd_, FIONREAD, &n) < 0) return 0;
    return n + QIODevice::bytesAvailable();
}

void Posix_QextSerialPort::applySettings()
{
    if (fd_ < 0) return;
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return;  // not a terminal (tests may hand a pipe): nothing to set
    cfmakeraw(&t);
    speed_t speed = B115200;
    switch (baud_) {
    case BAUD9600: speed = B9600; break;
    case BAUD19200: speed = B19200; break;
    case BAUD38400: speed = B38400; break;
    case BAUD57600: speed = B57600; break;
    case BAUD115200: speed = B115200; break;
    }
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    // The size bits form one field, so the old value has to be cleared before a new one is or-ed
    // in.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    t.c_cflag |= dataBits_ == DATA_5 ? CS5 : dataBits_ == DATA_6 ? CS6 : dataBits_ == DATA_7 ? CS7 : CS8;
    t.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
    if (parity_ != PAR_NONE) t.c_cflag |= PARENB | (parity_ == PAR_ODD ? PARODD : 0);
    if (stopBits_ == STOP_2)
        t.c_cflag |= CSTOPB;
    else
        t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    // The terminal may still carry flow control from an earlier setting, so all of it goes before
    // the chosen kind is switched on.
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (flow_ == FLOW_HARDWARE) t.c_cflag |= CRTSCTS;
    if (flow_ == FLOW_XONXOFF) t.c_iflag |= IXON | IXOFF;
    // CLOCAL ignores the modem control lines, so a missing carrier doesn't count as a hang-up;
    // CREAD enables the receiver.
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    // VTIME counts tenths of a second and the division rounds down: 250 ms gives 2, the default 1
    // ms gives 0.
    t.c_cc[VTIME] = static_cast<cc_t>(timeoutMs_ / 100);
    tcsetattr(fd_, TCSANOW, &t);
}

void Posix_QextSerialPort::setBaudRate(BaudRateType rate) { baud_ = rate; applySettings(); }
void Posix_QextSerialPort::setDataBits(DataBitsType bits) { dataBits_ = bits; applySettings(); }
void Posix_QextSerialPort::setParity(ParityType parity) { parity_ = parity; applySettings(); }
void Posix_QextSerialPort::setStopBits(StopBitsType bits) { stopBits_ = bits; applySettings(); }
void Posix_QextSerialPort::setFlowControl(FlowType flow) { flow_ = flow; applySettings(); }
void Posix_QextSerialPort::setTimeout(long milliseconds) { timeoutMs_ = milliseconds; applySettings(); }

qint64 Posix_QextSerialPort::readData(char* data, qint64 maxSize)
{
    if (fd_ < 0) return -1;
    const ssize_t n = ::read(fd_, data, static_cast<size_t>(maxSize));
    if (n > 0) return n;
    // An interrupted call or EAGAIN isn't a failure: it reads as zero bytes and leaves hungUp_
    // alone.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    // EIO (or end of file) is how a vanished device or a closed far end of a terminal shows.
    lastError_ = n < 0 ? errno : EIO;
    hungUp_ = true;
    return n < 0 ? -1 : 0;
}

qint64 Posix_QextSerialPort::writeData(const char* data, qint64 size)
{
    if (fd_ < 0) return -1;
    const ssize_t n = ::write(fd_, data, static_cast<size_t>(size));
    // May be less than size when the output queue fills; the caller must send the rest.
    if (n >= 0) return n;
    if (errno == EAGAIN || errno == EINTR) return 0;
    lastError_ = errno;
    if (errno == EIO || errno == ENXIO || errno == ENODEV) hungUp_ = true;
    return -1;
}

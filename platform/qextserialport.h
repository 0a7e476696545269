#pragma once
// Serial port classes of the IO board link, over termios. The station polls its board from one
// thread every few milliseconds, so the port is a plain non-blocking descriptor with
// bytesAvailable() answered by FIONREAD; no notifier or event loop is involved.
#include <QIODevice>
#include <QString>

enum BaudRateType { BAUD9600 = 9600, BAUD19200 = 19200, BAUD38400 = 38400, BAUD57600 = 57600, BAUD115200 = 115200 };
enum DataBitsType { DATA_5 = 5, DATA_6 = 6, DATA_7 = 7, DATA_8 = 8 };
enum ParityType { PAR_NONE, PAR_ODD, PAR_EVEN };
enum StopBitsType { STOP_1, STOP_2 };
enum FlowType { FLOW_OFF, FLOW_HARDWARE, FLOW_XONXOFF };

class QextSerialBase : public QIODevice {
    Q_OBJECT
public:
    enum QueryMode { Polling, EventDriven };

    explicit QextSerialBase(const QString& name, QueryMode mode = Polling);
    ~QextSerialBase() override = default;

    QString portName() const { return name_; }
    QueryMode queryMode() const { return mode_; }
    bool isSequential() const override { return true; }

    virtual void setBaudRate(BaudRateType rate) = 0;
    virtual void setDataBits(DataBitsType bits) = 0;
    virtual void setParity(ParityType parity) = 0;
    virtual void setStopBits(StopBitsType bits) = 0;
    virtual void setFlowControl(FlowType flow) = 0;
    virtual void setTimeout(long milliseconds) = 0;

    // errno of the last failed open, read or write (0: none).
    int lastError() const { return lastError_; }

protected:
    QString name_;
    QueryMode mode_;
    int lastError_ = 0;
};

class Posix_QextSerialPort : public QextSerialBase {
    Q_OBJECT
public:
    explicit Posix_QextSerialPort(const QString& name, QueryMode mode = Polling);
    ~Posix_QextSerialPort() override;

    bool open(OpenMode mode) override;
    void close() override;
    qint64 bytesAvailable() const override;

    // Raw 8N1 at 115200 is what the board speaks; each setter applies at once when open and is
    // remembered for the next open otherwise.
    void setBaudRate(BaudRateType rate) override;
    void setDataBits(DataBitsType bits) override;
    void setParity(ParityType parity) override;
    void setStopBits(StopBitsType bits) override;
    void setFlowControl(FlowType flow) override;
    void setTimeout(long milliseconds) override;

    // True when the line went away (device removed, other end closed); the caller closes and reopens.
    bool hungUp() const { return hungUp_; }
    // The open descriptor, -1 when closed.
    int handle() const { return fd_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void applySettings();
    int fd_ = -1;
    BaudRateType baud_ = BAUD115200;
    DataBitsType dataBits_ = DATA_8;
    ParityType parity_ = PAR_NONE;
    StopBitsType stopBits_ = STOP_1;
    FlowType flow_ = FLOW_OFF;
    long timeoutMs_ = 1;
    bool hungUp_ = false;
};

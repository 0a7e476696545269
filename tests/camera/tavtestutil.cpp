/*
 * Collects the log text of every thread in one mutex-guarded list through a Qt message handler,
 * and builds the device entry and two-port camera the tests use. The list and the saved handler
 * are shared, so only one LogCapture may live at a time.
 */
#include "tests/camera/tavtestutil.h"

namespace {
QMutex gMutex;
QStringList gLines;
QtMessageHandler gPrevious = nullptr;

void collect(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    QMutexLocker lock(&gMutex);
    gLines << msg;
}
}  // namespace

LogCapture::LogCapture()
{
    // Emptied before the handler goes in, so no new line is lost.
    clear();
    gPrevious = qInstallMessageHandler(collect);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(gPrevious);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&gMutex);
    return gLines;
}

int LogCapture::count(const QString& text) const
{
    int n = 0;
    // lines() copies under the lock, so the search itself holds no mutex.
    for (const QString& l : lines())
        n += l.contains(text) ? 1 : 0;
    return n;
}

void LogCapture::clear()
{
    QMutexLocker lock(&gMutex);
    gLines.clear();
}

TavDeviceEntry entryFor(const char* ip)
{
    TavDeviceEntry e;
    e.setIpAddress(ip);
    e.setSerial("TAV-TEST-0001");
    return e;
}

SimTavCamera::SimTavCamera(const char* ip) : address(QString::fromLatin1(ip))
{
    control.params.insert(QStringLiteral("exposure"), 1000);
    control.params.insert(QStringLiteral("gain"), 2.5);
    pictures.followFormatOf(control);
}

bool SimTavCamera::start()
{
    return control.start(address, TavCamera::kControlPort) && pictures.start(address, TavCamera::kPicturePort);
}

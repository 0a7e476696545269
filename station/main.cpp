// moldeye: the station. Start-up runs in a fixed order; nothing here is ever torn down.
#include "app/languagetable.h"
#include "app/mapplication.h"
#include "app/stationlock.h"
#include "app/logmanager.h"
#include "app/stationfont.h"
#include "app/systemutils.h"
#include "app/uipixmaps.h"
#include "app/version.h"
#include "camera/discovery/discoveryhooks.h"
#include "camera/tav/mytavcamera.h"
#include "camera/mind/mindcamera.h"
#include "camera/thermal/hkhotcamera.h"
#include "platform/lastword.h"
#include "platform/overrides.h"
#include "remote/kdz_netmn.h"
#include "station/controlport.h"
#include "station/mojuwizard.h"
#include "widgets/screenprobe.h"
#include "widgets/windowstack.h"

#include <QApplication>

#include <opencv2/core/utility.hpp>
#include <QSqlDatabase>
#include <QPair>
#include <QVector>
#include <QTextCodec>
#include <QtDebug>

#include <fcntl.h>
#include <malloc.h>
#include <sys/io.h>

namespace {
// What start-up says before the log is open: kept, and written to the log once it is.
QVector<QPair<QtMsgType, QString>>& earlyMessages()
{
    static QVector<QPair<QtMsgType, QString>> messages;
    return messages;
}

void keepEarlyMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    earlyMessages().append({type, message});
}

void logEarlyMessages()
{
    for (const auto& m : qAsConst(earlyMessages())) LogManager::outputMessage(m.first, QMessageLogContext(), m.second);
    earlyMessages().clear();
}
}  // namespace

int main(int argc, char** argv)
{
    // Blocks from 64 KB on (frames, ROI images, the matcher's work) get pages of their own that go
    // back to the system when freed. By default glibc raises that limit to the largest block freed
    // so far, and the camera views' freed images then stay in the heap, tens of megabytes of a
    // station with 8 cameras.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    // One station per working directory: the lock comes before the log is rotated and before any
    // store or the IO board is opened. Without a log yet, the refusal goes to stderr.
    if (!lockWorkingDirectory()) return 1;

    // What start-up says before the log is open is kept for the log.
    qInstallMessageHandler(keepEarlyMessage);
    // The whole start runs ahead of the machine's other work, the board's first word first; the
    // threads made later inherit it.
    raiseStationPriority();
    // The machine is held before anything can wait: a damaged store, a camera question or a slow
    // camera may keep the window from coming up for minutes, and the board still holds whatever
    // word the last station left it (a station killed a moment ago may have left "allowed"). So it
    // comes before everything slow: the application object and its fonts, the log, the texts.
    // From here on, every way out leaves the clamp blocked.
    const bool drivenEarly = QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"));
    if (drivenEarly) driveBoardBlockedAtStart();

    // 1. The lamp hardware needs IO privilege; without it the lamps simply stay dark.
    (void)iopl(3);
    // 2. The output-bit device; -1 when it is missing, and the lamps are then left alone.
    ioLinkState().setLampDevice(openLedDevice());

    // 3. The application object.
    QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) app = new MApplication(argc, argv);
    // 4.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    // Without a window manager every notice and dialog has to bring itself to the top.
    installRaiseOnShow();
    installScreenProbe();

    // A database driver that only the application object could load.
    if (!drivenEarly) driveBoardBlockedAtStart();
    logmanager::setCrashHook([] { lastword::sendNow(); });
    static bool endRequested = false;
    lastword::installEndHandlers([] {
        endRequested = true;
        qWarning() << "station: asked to end; the IO board is left with the clamp blocked";
        lastword::end();
        QCoreApplication::exit(0);
    });

    // 5. Logging: nothing reaches the log before this.
    if (!LogManager::__instance) new LogManager(nullptr);
    // 6.
    qInfo() << "application" << MOLDEYE_APP_VERSION << " release";
    logEarlyMessages();

    // The run tick already gives each camera a worker of its own; OpenCV's own worker threads inside
    // those only spun waiting for work and took the cores the other cameras needed.
    cv::setNumThreads(0);

    // 8. Interface texts (LanguageTable rows 0 .. kLanguageFilledRows - 1): filled here, before the first widget,
    //    together with the mapping of the screens' font name onto the installed CJK font.
    fillLanguageTable();
    installStationFont();

    // 9.
    loadUiPixmaps();

    // The built-in camera kinds the registry looks for when the main window enumerates them, with
    // discovery behind the Tav cameras and the GigE subnet fix before the MindVision enumeration.
    installCameraDiscovery();
    registerThermalCameraBackend();
    registerMindCameraBackend();
    registerTavCameraBackend();

    // 10. The main window opens the databases, loads the parameters and builds every screen.
    mainWindow = new MoJuWizard(nullptr);
    if (endRequested) endStation(0);

    // 11. Needs the camera count the main window found.
    writeAgentConfig();

    // 12.
    KDZ_NETMN::instance()->startAgent();

    // 13. Only now may input changes reach the main window.
    startIoThread(*mainWindow);

    // 14., 15.
    mainWindow->showFullScreen();
    const int status = app->exec();
    endStation(status);
}

#include "app/mapplication.h"

#include "app/languagetable.h"
#include "app/stationport.h"
#include "app/systemparams.h"
#include "app/systemutils.h"
#include "platform/shellrunner.h"

#include <QGuiApplication>
#include <QInputEvent>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace {
const int kRowReleaseForCalibration = 370;
const char* const kSimulatedCamera = "simulateCamera_IID";
}

MApplication::MApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    longPressTimer_ = new QTimer(this);
    connect(longPressTimer_, &QTimer::timeout, this, [this] { onLongPressTimeout(); }, Qt::DirectConnection);
}

MApplication::~MApplication() = default;

MApplication* MApplication::instance() { return dynamic_cast<MApplication*>(QCoreApplication::instance()); }

void MApplication::stopLongPressTimer() { longPressTimer_->stop(); }

bool MApplication::notify(QObject* receiver, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        onPress(receiver);
        // A touch on a dark screen only wakes it: it reaches no button.
        if (stationPort().screenOff()) {
            setBacklight(true);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        onRelease(event);
        break;
    default:
        break;
    }
    return QApplication::notify(receiver, event);
}

void MApplication::onPress(QObject* receiver)
{
    if (stationPort().noCameraFound() && !longPressTimer_->isActive() && !calibrationRequested_) {
        longPressTimer_->start(kLongPressMs);
        // The press reaches its window first, then the widget inside it.
        if (auto* window = qobject_cast<QWindow*>(receiver))
            pressedWindow_ = window;
        else if (auto* widget = qobject_cast<QWidget*>(receiver))
            pressedWindow_ = widget->window()->windowHandle();
        else
            pressedWindow_.clear();
    }
    stationPort().operatorTouched();
}

void MApplication::onRelease(const QEvent* event)
{
    if (!calibrationRequested_) {
        // The finger left before 5 s: an ordinary press.
        if (longPressTimer_->isActive()) longPressTimer_->stop();
        return;
    }
    const ulong stamp = static_cast<const QInputEvent*>(event)->timestamp();
    if (calibratedOnce_ && stamp != 0 && stamp == calibratedReleaseStamp_) return;
    calibratedOnce_ = true;
    calibratedReleaseStamp_ = stamp;

    // The interface stands still while the tool runs; what it reports is its own matter.
    ShellRunner& shell = ShellRunner::instance();
    shell.run(QStringLiteral("./tsc"));
    if (stationPort().windowExists()) {
        QThread::msleep(500);
        stationPort().flushAll();
        shell.run(QStringLiteral("reboot"));
        calibrationRequested_ = false;
    }
}

void MApplication::onLongPressTimeout()
{
    longPressTimer_->stop();
    // The finger may have left with its release never reaching this object: a modal box that a
    // press opened (a wait while a scan runs) blocks the window under the finger, and Qt drops
    // the release there. The window system's button state still saw it go; a tap never counts
    // as the long press that restarts the station into calibration.
    if (QGuiApplication::mouseButtons() == Qt::NoButton) return;
    // Nor does a press whose window closed under it: its release went nowhere, and Qt still
    // counts the button down.
    if (pressedWindow_.isNull() || !pressedWindow_->isVisible()) return;
    if (!stationPort().windowExists() || stationPort().firstCameraPluginId() != QLatin1String(kSimulatedCamera)) return;
    calibrationRequested_ = true;
    stationPort().showMessage(LanguageTable[kRowReleaseForCalibration * 4 + languageIndex]);
}

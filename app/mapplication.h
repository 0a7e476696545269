#pragma once
// The station's application object. It sees every event before any widget does, and uses that for
// what concerns the whole touch screen: every touch gives the operator logout and the screen-off
// their full time again, a touch on a dark screen only wakes it, and, when the station started
// without a usable camera, a finger held for 5 s offers touch calibration (the release then runs
// the calibration tool and restarts the machine).
#include <QApplication>
#include <QPointer>
#include <QWindow>

class QTimer;

class MApplication : public QApplication {
public:
    MApplication(int& argc, char** argv);
    ~MApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // A press made in a dialog must not turn into a long press after the dialog is gone: the
    // network settings dialogs call this when they close. The armed request stays as it is.
    void stopLongPressTimer();
    // The timer's time-out: 5 s after a press with no release in between.
    void onLongPressTimeout();

    QTimer* longPressTimer() const { return longPressTimer_; }
    bool calibrationRequested() const { return calibrationRequested_; }

    // The running application object, or null when the process runs a plain QApplication.
    static MApplication* instance();

    static constexpr int kLongPressMs = 5000;

private:
    void onPress(QObject* receiver);
    void onRelease(const QEvent* event);

    QTimer* longPressTimer_;
    // The window the held finger went down on. When it closed under the finger (a Cancel that
    // acts on its press), the window system sends the release to a window that no longer exists,
    // and it never reaches the application: no release can end that press.
    QPointer<QWindow> pressedWindow_;
    bool calibrationRequested_ = false;
    // The one release of a finger reaches us twice (its window, then its widget); the calibration
    // runs once for it.
    ulong calibratedReleaseStamp_ = 0;
    bool calibratedOnce_ = false;
};

#pragma once
// The station program as a child of a test, on the test's private X server, in a working
// directory of the test's own: what its end-to-end tests share.
#include <QJsonObject>
#include <QPoint>
#include <QRect>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

class TempWorkDir;

namespace stationprocess {

// The environment of a station in `wd`: its shell commands recorded in wd/shell-commands.txt, its
// lamp and backlight devices and its serial ports ("ttyS0" is where a test plugs a SimIoBoard)
// leading into wd, never to the machine's; the test's X server rather than an offscreen screen;
// its screen probe (widgets/screenprobe.h) answering in probeDir(wd).
QProcessEnvironment environment(const TempWorkDir& wd);
QString probeDir(const TempWorkDir& wd);
// Starts `program` in `wd` with `env`, its output forwarded to the test's; false when it did not.
bool start(QProcess& station, const QString& program, const TempWorkDir& wd, const QProcessEnvironment& env);
// Stops it (asked first, then killed).
void stop(QProcess& station);

// Without a camera of its own (the simulated one), the station asks full screen whether to clear
// the stored serial numbers. Taps No, the box's right-hand button, where the station's screen probe
// places it in the question's window and the X server places the window; false when no question
// is shown.
bool tapStartQuestionNo(const TempWorkDir& wd);
// The station's topmost shown window on the X server (its geometry); empty when there is none.
QRect shownWindow();

// Where on the screen the control reading `text` is, in a window the station shows now, as its
// screen probe (MOLDEYE_SCREEN_PROBE=`probeDir`, widgets/screenprobe.h) places it inside the
// window and the X server places the window; a modal box is looked at first. A null point when
// no shown window has such a control.
QPoint controlAt(const QString& probeDir, const QString& text);
// The same for the first control of class `cls` (a class of the station's, "Edit").
QPoint controlOfClass(const QString& probeDir, const QString& cls);
// The control on the right of the caption reading `caption` (a combo box beside its label), in
// the same window and row; a null point when there is none.
QPoint controlBeside(const QString& probeDir, const QString& caption);
// The station's own account (widgets/screenprobe.h) of the topmost viewable window on the X
// server: its "class", "message" and "items"; "(not the station's)" as class when the station does
// not know it, empty when no window is viewable.
QJsonObject topmostWindow(const QString& probeDir);
// A tap (click) at `at` on the X server.
void tap(const QPoint& at);

}  // namespace stationprocess

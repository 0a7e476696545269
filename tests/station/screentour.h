#pragma once
// The screen tour's operator and judge: the whole station as a child process on a private X server
// of the size the test is given, tapped through with xdotool, and after each tap the screen judged
// as the operator sees it:
// - from the X server (xwininfo, xdotool): the window just opened is the topmost viewable one, and
//   it lies on the screen; the root window is grabbed (import) into the build tree;
// - from the station's screen probe (widgets/screenprobe.h) for what X cannot tell: where inside
//   that window each button, field and list row is; each then lies inside the screen, is at least
//   40 pixels in its smaller dimension, is not covered by another control and does not touch one,
//   every text is drawn whole, also where a panel around it ends, the texts a screen paints itself
//   lie neither under a control nor over each other, and a caption stands by what it names.
// Every finding is collected with its step; the screenshots and a report stay in
// <build>/tour/<size>-<language>/.
#include "tools/ioboard/simioboard.h"

#include <QColor>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class TempWorkDir;

// One top-level window as the X server has it.
struct XWindow {
    quint64 id = 0;
    QRect rect;  // on the root window
};

class Tour {
public:
    // `phase` names a second run of the tour's station (another working directory): its
    // screenshots go to <size>-<language>-<phase>.
    Tour(const TempWorkDir& wd, int language, QSize screen, const QString& phase = QString());
    ~Tour();

    QString text(int row) const;
    SimIoBoard& board() { return board_; }
    QStringList& findings() { return findings_; }
    const QString& out() const { return out_; }
    QSize screen() const { return screen_; }

    bool start();
    // Ends the station (SIGKILL), as a power cut would.
    void stop();
    bool running() const { return station_.state() == QProcess::Running; }

    // The viewable top-level windows, bottom first.
    QList<XWindow> xWindows() const;
    // The station's own account of its windows (see widgets/screenprobe.h).
    QJsonObject probe();
    static QJsonObject windowOf(const QJsonObject& dump, quint64 id);
    // The items of the topmost viewable window (the probe's), and that window.
    QList<QJsonObject> topItems(XWindow* top = nullptr);

    void tap(const QPoint& p);
    void drag(const QPoint& from, const QPoint& to);
    void key(const QString& name);
    // A finger put down at `p` and held, until release().
    void press(const QPoint& p);
    void release();

    // Where on the screen the control that `match` picks is, looking through the windows from
    // the top; a null rectangle when no viewable window shows it.
    QRect findRect(const std::function<bool(const QJsonObject&)>& match);
    QPoint find(const std::function<bool(const QJsonObject&)>& match) { return findRect(match).center(); }
    QPoint findText(const QString& text);
    QPoint findClass(const QString& cls, const QString& path = QString());
    // Taps the control showing the text of `row`; false (a finding) when it is nowhere to be seen.
    bool tapRow(int row, const QString& step) { return tapText(text(row), step); }
    bool tapText(const QString& t, const QString& step);

    // The whole root window as the operator sees it, kept as <NN>-<step>.png.
    void grab(const QString& step);

    // What the topmost window, a message or question box, says.
    QString topMessage();
    // The notice on top must say the text of `row` (or `expected`).
    void expectMessage(const QString& step, int row) { expectMessage(step, text(row)); }
    void expectMessage(const QString& step, const QString& expected);
    // No control of a screen `cls` lies over a camera view that shows an alarm (`everyView`: over
    // any camera view shown).
    void expectAlarmedViewsInSight(const QString& step, const QString& cls, bool everyView = false);

    // Whether the topmost viewable window becomes a `cls` within `ms`.
    bool topmostIs(const QString& cls, int ms);
    // Waits until the topmost viewable window is the screen `cls` (a class of the station's) or
    // shows it as one of its parts, then judges that screen. The screen is grabbed as
    // <NN>-<step>.png either way.
    bool look(const QString& step, const QString& cls, int ms = 15000);
    // Opens every drop-down list of the screen `cls` on top as a finger does, judges each list
    // with its items as controls, and closes it again by a tap on the item already chosen.
    void openLists(const QString& step, const QString& cls);

    // Judges the words of a text shown in the tour's language: no text of another language (a
    // Chinese one on an English screen, an English phrase on a Chinese or Japanese one, a
    // Simplified one on a Traditional or Japanese one), no particle or word typed twice.
    void judgeWords(const QString& step, const QString& text, const QString& where);

    // The rectangle the numeric keypad takes on the screen now; null when none is shown.
    QRect keypadRect();
    // The keypad opened for the box at `box` (on the screen) leaves it in sight.
    void expectKeypadBesides(const QString& step, const QRect& box);

private:
    // Whether the screenshot just taken shows an outline `box` drawn in `pen` through `text`.
    bool lineThrough(const QRect& box, const QColor& pen, const QRect& text);
    void judgeTexts(const QString& step, const QList<QJsonObject>& items, const XWindow& top, const QString& scope);

    const TempWorkDir& wd_;
    int language_;
    QSize screen_;
    SimIoBoard board_;
    QProcess station_;
    QString out_;
    QString probeDir_;
    QStringList findings_;
    QString simplifiedOnly_;  // characters only the Simplified Chinese texts use
    int probes_ = 0;
    int shots_ = 0;
    QString lastShot_;  // the screenshot grab() took last
    QString shotPath_;  // and the one loaded into shot_
    QImage shot_;
};

// The screen size of the test's X server (XVFB_SIZE).
QSize tourScreenSize();
// An item's place on the screen, the window being at `window`.
QRect itemRect(const QJsonObject& item, const QRect& window);
// Whether the item lies on the screen `cls` (its path names it).
bool onScreen(const QJsonObject& item, const QString& cls);

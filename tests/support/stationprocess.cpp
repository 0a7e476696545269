#include "tests/support/stationprocess.h"

#include "tests/support/eventwait.h"
#include "tests/support/processrun.h"
#include "tests/support/tempworkdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QRegularExpression>

#include <functional>

namespace stationprocess {

QString probeDir(const TempWorkDir& wd) { return wd.file(QStringLiteral("probe")); }

QProcessEnvironment environment(const TempWorkDir& wd)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QDir().mkpath(probeDir(wd));
    env.insert(QStringLiteral("MOLDEYE_SCREEN_PROBE"), probeDir(wd));
    env.insert(QStringLiteral("MOLDEYE_SHELL_DRYRUN"), wd.file(QStringLiteral("shell-commands.txt")));
    env.insert(QStringLiteral("MOLDEYE_LED_DEVICE"), wd.file(QStringLiteral("no-such-led")));
    env.insert(QStringLiteral("MOLDEYE_BACKLIGHT"), wd.file(QStringLiteral("bl_power")));
    env.insert(QStringLiteral("MOLDEYE_SERIAL_PREFIX"), wd.file(QStringLiteral("ttyS")));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

bool start(QProcess& station, const QString& program, const TempWorkDir& wd, const QProcessEnvironment& env)
{
    station.setProcessEnvironment(env);
    station.setWorkingDirectory(wd.path());
    station.setProcessChannelMode(QProcess::ForwardedChannels);
    station.start(program, QStringList());
    return processStarted(station, 30000);
}

void stop(QProcess& station)
{
    if (station.state() == QProcess::NotRunning) return;
    station.terminate();
    if (!processFinished(station, 10000)) station.kill();
    processFinished(station, 10000);
}

namespace {
QByteArray xdotool(const QStringList& args)
{
    return runProcess(QStringLiteral("xdotool"), args, QProcessEnvironment(), 10000).out;
}

// Where the X server has window `id` (decimal or 0x...) on the screen; empty when it does not know it.
QRect windowGeometry(const QString& id)
{
    int x = 0, y = 0, w = 0, h = 0;
    const QByteArray g = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
    for (const QByteArray& line : g.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq < 0) continue;
        const QByteArray key = line.left(eq);
        const int value = line.mid(eq + 1).toInt();
        if (key == "X") x = value;
        else if (key == "Y") y = value;
        else if (key == "WIDTH") w = value;
        else if (key == "HEIGHT") h = value;
    }
    return QRect(x, y, w, h);
}
}  // namespace

QRect shownWindow()
{
    // Listed bottom to top: the last one shown is the one the operator sees.
    const QList<QByteArray> ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                                           QStringLiteral("moldeye")})
                                      .split('\n');
    QRect found;
    for (const QByteArray& id : ids) {
        if (id.trimmed().isEmpty()) continue;
        const QRect r = windowGeometry(QString::fromLatin1(id.trimmed()));
        if (!r.isEmpty()) found = r;
    }
    return found;
}

namespace {
// The station's shown windows as its screen probe describes them; empty when it did not answer
// within `waitMs`.
QJsonArray shownWindows(const QString& probeDir, int waitMs)
{
    static int asked = 0;
    const QString tag = QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(++asked);
    const QString answer = QDir(probeDir).filePath(QStringLiteral("screen-%1.json").arg(tag));
    {
        // Renamed into place: the station never reads half a request.
        QFile request(QDir(probeDir).filePath(QStringLiteral("request.part")));
        if (!request.open(QIODevice::WriteOnly)) return {};
        request.write(tag.toUtf8());
    }
    QFile::remove(QDir(probeDir).filePath(QStringLiteral("request")));
    if (!QFile::rename(QDir(probeDir).filePath(QStringLiteral("request.part")), QDir(probeDir).filePath(QStringLiteral("request"))))
        return {};
    if (!waitFor([&] { return QFile::exists(answer); }, waitMs)) return {};
    QFile f(answer);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("windows")).toArray();
}

// The middle of a control `it` of the probe's window `w` on the screen; null when X does not know
// the window. A check box is touched on its box, at its left: its caption may end far short of
// the middle, and only the box and the caption take a touch.
QPoint middleOf(const QJsonObject& w, const QJsonObject& it)
{
    const QRect window = windowGeometry(w.value(QStringLiteral("id")).toString());
    if (window.isEmpty()) return {};
    const int h = it.value(QStringLiteral("h")).toInt();
    const int across = it.value(QStringLiteral("class")).toString() == QLatin1String("CheckBox") ? h / 2 : it.value(QStringLiteral("w")).toInt() / 2;
    return window.topLeft() + QPoint(it.value(QStringLiteral("x")).toInt() + across, it.value(QStringLiteral("y")).toInt() + h / 2);
}
}  // namespace

namespace {
// The viewable top-level windows on the X server, top first (xwininfo lists the root's children so;
// Qt's helper windows are 1 x 1 or not viewable).
QList<quint64> viewableTopFirst()
{
    QList<quint64> ids;
    static const QRegularExpression line(QStringLiteral("^\\s+0x([0-9a-f]+) .*\\s(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)"));
    const QByteArray tree = runProcess(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")}, QProcessEnvironment(), 10000).out;
    for (const QString& l : QString::fromLocal8Bit(tree).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch() || m.captured(2).toInt() < 2 || m.captured(3).toInt() < 2) continue;
        const QByteArray info = runProcess(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QStringLiteral("0x") + m.captured(1)},
                                           QProcessEnvironment(), 10000).out;
        if (info.contains("IsViewable")) ids << m.captured(1).toULongLong(nullptr, 16);
    }
    return ids;
}

// The first control that `wanted` accepts, on the screen: in the window on top of the X server's
// stacking first, as the operator's finger finds it, then in the station's other shown windows
// (modal boxes first).
QPoint controlWhere(const QString& probeDir, const std::function<bool(const QJsonObject&)>& wanted)
{
    const QJsonArray windows = shownWindows(probeDir, 20000);
    const QList<quint64> stack = viewableTopFirst();
    auto find = [&](const std::function<bool(const QJsonObject&)>& window) {
        for (const QJsonValue& wv : windows) {
            const QJsonObject w = wv.toObject();
            if (!window(w)) continue;
            for (const QJsonValue& v : w.value(QStringLiteral("items")).toArray()) {
                const QJsonObject it = v.toObject();
                if (!it.value(QStringLiteral("control")).toBool() || !wanted(it)) continue;
                const QPoint at = middleOf(w, it);
                if (!at.isNull()) return at;
            }
        }
        return QPoint();
    };
    const quint64 top = stack.isEmpty() ? 0 : stack.first();
    QPoint at = find([&](const QJsonObject& w) { return w.value(QStringLiteral("id")).toString().toULongLong() == top; });
    for (const bool modal : {true, false}) {
        if (!at.isNull()) break;
        at = find([&](const QJsonObject& w) { return w.value(QStringLiteral("modal")).toBool() == modal; });
    }
    return at;
}
}  // namespace

QPoint controlAt(const QString& probeDir, const QString& text)
{
    return controlWhere(probeDir, [&](const QJsonObject& it) { return it.value(QStringLiteral("text")).toString().trimmed() == text; });
}

QPoint controlOfClass(const QString& probeDir, const QString& cls)
{
    return controlWhere(probeDir, [&](const QJsonObject& it) { return it.value(QStringLiteral("class")).toString() == cls; });
}

QPoint controlBeside(const QString& probeDir, const QString& caption)
{
    for (const QJsonValue& wv : shownWindows(probeDir, loadScaledMs(20000))) {
        const QJsonObject w = wv.toObject();
        const QJsonArray items = w.value(QStringLiteral("items")).toArray();
        for (const QJsonValue& lv : items) {
            const QJsonObject label = lv.toObject();
            if (label.value(QStringLiteral("text")).toString().trimmed() != caption) continue;
            const int right = label.value(QStringLiteral("x")).toInt() + label.value(QStringLiteral("w")).toInt();
            const int middle = label.value(QStringLiteral("y")).toInt() + label.value(QStringLiteral("h")).toInt() / 2;
            QJsonObject nearest;
            for (const QJsonValue& cv : items) {
                const QJsonObject c = cv.toObject();
                const int x = c.value(QStringLiteral("x")).toInt(), y = c.value(QStringLiteral("y")).toInt();
                if (!c.value(QStringLiteral("control")).toBool() || x < right - 2 || middle < y ||
                    middle > y + c.value(QStringLiteral("h")).toInt())
                    continue;
                if (nearest.isEmpty() || x < nearest.value(QStringLiteral("x")).toInt()) nearest = c;
            }
            if (!nearest.isEmpty()) return middleOf(w, nearest);
        }
    }
    return {};
}

QJsonObject topmostWindow(const QString& probeDir)
{
    const QList<quint64> stack = viewableTopFirst();
    if (stack.isEmpty()) return {};
    for (const QJsonValue& w : shownWindows(probeDir, 20000))
        if (w.toObject().value(QStringLiteral("id")).toString().toULongLong() == stack.first()) return w.toObject();
    return QJsonObject{{QStringLiteral("class"), QStringLiteral("(not the station's)")}};
}

void tap(const QPoint& at)
{
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("1")});
}

bool tapStartQuestionNo(const TempWorkDir& wd)
{
    // No is the question box's right-hand button, in whatever language it reads.
    // Asked briefly: a station still starting does not answer, and the caller asks again.
    for (const QJsonValue& wv : shownWindows(probeDir(wd), 2000)) {
        const QJsonObject w = wv.toObject();
        if (!w.value(QStringLiteral("modal")).toBool()) continue;
        QJsonObject right;
        for (const QJsonValue& v : w.value(QStringLiteral("items")).toArray())
            if (v.toObject().value(QStringLiteral("control")).toBool() &&
                (right.isEmpty() || v.toObject().value(QStringLiteral("x")).toInt() > right.value(QStringLiteral("x")).toInt()))
                right = v.toObject();
        const QPoint at = right.isEmpty() ? QPoint() : middleOf(w, right);
        if (at.isNull()) continue;
        tap(at);
        return true;
    }
    return false;
}

}  // namespace stationprocess

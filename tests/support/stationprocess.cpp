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
    return station.waitForStarted(loadScaledMs(30000));
}

void stop(QProcess& station)
{
    if (station.state() == QProcess::NotRunning) return;
    station.terminate();
    if (!station.waitForFinished(loadScaledMs(10000))) station.kill();
    station.waitForFinished(loadScaledMs(10000));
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
// the window.
QPoint middleOf(const QJsonObject& w, const QJsonObject& it)
{
    const QRect window = windowGeometry(w.value(QStringLiteral("id")).toString());
    if (window.isEmpty()) return {};
    return window.topLeft() + QPoint(it.value(QStringLiteral("x")).toInt() + it.value(QStringLiteral("w")).toInt() / 2,
                                     it.value(QStringLiteral("y")).toInt() + it.value(QStringLiteral("h")).toInt() / 2);
}
}  // namespace

QPoint controlAt(const QString& probeDir, const QString& text)
{
    const QJsonArray windows = shownWindows(probeDir, loadScaledMs(20000));
    for (const bool modal : {true, false})
        for (const QJsonValue& wv : windows) {
            const QJsonObject w = wv.toObject();
            if (w.value(QStringLiteral("modal")).toBool() != modal) continue;
            for (const QJsonValue& v : w.value(QStringLiteral("items")).toArray()) {
                const QJsonObject it = v.toObject();
                if (!it.value(QStringLiteral("control")).toBool() || it.value(QStringLiteral("text")).toString().trimmed() != text)
                    continue;
                const QPoint at = middleOf(w, it);
                if (!at.isNull()) return at;
            }
        }
    return {};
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
    for (const QJsonValue& wv : shownWindows(probeDir(wd), loadScaledMs(2000))) {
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

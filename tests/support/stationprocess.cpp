#include "tests/support/stationprocess.h"

#include "tests/support/eventwait.h"
#include "tests/support/tempworkdir.h"

#include <QRect>

namespace stationprocess {

QProcessEnvironment environment(const TempWorkDir& wd)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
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
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(loadScaledMs(10000))) {
        p.kill();
        p.waitForFinished();
        return QByteArray();
    }
    return p.readAllStandardOutput();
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
        int x = 0, y = 0, w = 0, h = 0;
        const QByteArray g = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::fromLatin1(id.trimmed())});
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
        if (w > 0 && h > 0) found = QRect(x, y, w, h);
    }
    return found;
}

bool tapStartQuestionNo()
{
    const QRect box = shownWindow();
    if (box.isEmpty()) return false;
    // The question's buttons sit below its middle; No is the right-hand one.
    const QPoint no = box.center() + QPoint(160, 100);
    xdotool({QStringLiteral("mousemove"), QString::number(no.x()), QString::number(no.y()), QStringLiteral("click"),
             QStringLiteral("1")});
    return true;
}

}  // namespace stationprocess

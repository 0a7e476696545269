// The screen tour: the whole station as a child process on a private X server of the size the test
// is given (XVFB_SIZE), with no window manager, in the language it is given (ME_TOUR_LANGUAGE),
// two simulated cameras serving mould pictures and the simulated IO board. An operator's way
// through every screen and dialog is tapped on the X server (xdotool); after each tap the screen is
// judged as the operator sees it:
// - from the X server (xwininfo, xdotool): the window just opened is the topmost viewable one, and
//   it lies on the screen; the root window is grabbed (import) into the build tree;
// - from the station's screen probe (widgets/screenprobe.h) for what X cannot tell: where inside
//   that window each button and field is; each then lies inside the screen, is at least 40 pixels
//   in its smaller dimension, is not covered by another control and does not touch one, and every
//   text is drawn whole, also where a panel around it ends.
// Every finding is collected and reported with its step; the screenshots and a report stay in
// <build>/tour/<size>-<language>/.
#include "app/languagetable.h"
#include "tests/support/eventwait.h"
#include "tests/support/processrun.h"
#include "tests/support/sqlitecli.h"
#include "tests/support/stationprocess.h"
#include "tests/support/tempworkdir.h"
#include "tools/ioboard/simioboard.h"
#include "tools/scenes/mouldscene.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPair>
#include <QProcess>
#include <QRect>
#include <QRegion>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <functional>

namespace {

QString run(const QString& program, const QStringList& args)
{
    return QString::fromUtf8(runProcess(program, args, QProcessEnvironment(), 20000).out);
}

// One top-level window as the X server has it.
struct XWindow {
    quint64 id = 0;
    QRect rect;  // on the root window
};

const char* const kLanguageNames[4] = {"zh", "en", "zh_TW", "ja"};

class Tour {
public:
    Tour(const TempWorkDir& wd, int language, QSize screen)
        : wd_(wd), language_(language), screen_(screen), board_(wd.file(QStringLiteral("ttyS0")))
    {
        out_ = QDir(qEnvironmentVariable("ME_BINARY_DIR"))
                   .filePath(QStringLiteral("tour/%1x%2-%3").arg(screen.width()).arg(screen.height()).arg(QLatin1String(kLanguageNames[language])));
        QDir(out_).removeRecursively();
        QDir().mkpath(out_);
        probeDir_ = stationprocess::probeDir(wd);
    }
    ~Tour()
    {
        if (station_.state() != QProcess::NotRunning) {
            station_.kill();
            station_.waitForFinished(10000);
        }
    }

    QString text(int row) const { return LanguageTable[row * kLanguageCount + language_].trimmed(); }
    SimIoBoard& board() { return board_; }
    QStringList& findings() { return findings_; }
    const QString& out() const { return out_; }

    bool start()
    {
        if (!board_.plug()) return false;
        QProcessEnvironment env = stationprocess::environment(wd_);
        env.insert(QStringLiteral("MOLDEYE_SIM_CAMERA_FRAMES"), wd_.file(QStringLiteral("frames")));
        env.insert(QStringLiteral("MOLDEYE_NETPLAN_DIR"), wd_.file(QStringLiteral("netplan")));
        env.insert(QStringLiteral("MOLDEYE_NETCARD_REPORT"), wd_.file(QStringLiteral("pyreport.txt")));
        env.insert(QStringLiteral("MOLDEYE_PROC_CPUINFO"), wd_.file(QStringLiteral("cpuinfo")));
        env.insert(QStringLiteral("MOLDEYE_PROC_NET_DEV"), wd_.file(QStringLiteral("net_dev")));
        env.insert(QStringLiteral("MOLDEYE_UPDATE_ROOT"), QStringLiteral("http://127.0.0.1:9/monitor/"));
        env.insert(QStringLiteral("MOLDEYE_INSTALL_DIR"), wd_.file(QStringLiteral("install/bin-AOI")));
        return stationprocess::start(station_, QStringLiteral(MOLDEYE_BIN), wd_, env);
    }
    bool running() const { return station_.state() == QProcess::Running; }

    // The viewable top-level windows, bottom first (xwininfo lists the root's children top first).
    QList<XWindow> xWindows() const
    {
        QList<XWindow> out;
        static const QRegularExpression line(QStringLiteral("^\\s+0x([0-9a-f]+) .*\\s(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)\\s+\\+(-?\\d+)\\+(-?\\d+)\\s*$"));
        for (const QString& l : run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")}).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = line.match(l);
            if (!m.hasMatch()) continue;
            XWindow w;
            w.id = m.captured(1).toULongLong(nullptr, 16);
            w.rect = QRect(m.captured(6).toInt(), m.captured(7).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
            // Qt's helper windows are 1 x 1 or unmapped; the map state is asked only of the others.
            if (w.rect.width() < 2 || w.rect.height() < 2) continue;
            if (!run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QStringLiteral("0x") + m.captured(1)}).contains(QLatin1String("IsViewable")))
                continue;
            out.prepend(w);
        }
        return out;
    }

    // The station's own account of its windows (see widgets/screenprobe.h).
    QJsonObject probe()
    {
        const QString tag = QString::number(++probes_);
        const QString answer = QDir(probeDir_).filePath(QStringLiteral("screen-%1.json").arg(tag));
        QFile request(QDir(probeDir_).filePath(QStringLiteral("request.part")));
        if (!request.open(QIODevice::WriteOnly)) return {};
        request.write(tag.toUtf8());
        request.close();
        QFile::rename(request.fileName(), QDir(probeDir_).filePath(QStringLiteral("request")));
        if (!processEventsUntil([&] { return QFile::exists(answer); }, 20000)) return {};
        QFile f(answer);
        f.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    static QJsonObject windowOf(const QJsonObject& dump, quint64 id)
    {
        for (const QJsonValue& w : dump.value(QStringLiteral("windows")).toArray())
            if (w.toObject().value(QStringLiteral("id")).toString().toULongLong() == id) return w.toObject();
        return {};
    }

    void tap(const QPoint& p)
    {
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                                        QStringLiteral("click"), QStringLiteral("1")});
    }
    // One xdotool for the whole stroke: started once per step, on a busy machine the finger stayed
    // down for seconds, and the station took the stroke for the long press of touch calibration.
    void drag(const QPoint& from, const QPoint& to)
    {
        QStringList args{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                         QStringLiteral("mousedown"), QStringLiteral("1")};
        for (int i = 1; i <= 8; ++i) {
            const QPoint p = from + (to - from) * i / 8;
            args << QStringLiteral("mousemove") << QString::number(p.x()) << QString::number(p.y());
        }
        args << QStringLiteral("mouseup") << QStringLiteral("1");
        run(QStringLiteral("xdotool"), args);
    }

    // Where on the screen the control showing `text` is (X window place plus place in the window),
    // looking through the windows from the top; a null point when no viewable window shows it.
    QPoint find(const std::function<bool(const QJsonObject&)>& match)
    {
        const QJsonObject dump = probe();
        const QList<XWindow> xs = xWindows();
        for (int i = xs.size() - 1; i >= 0; --i) {
            const QJsonObject w = windowOf(dump, xs[i].id);
            for (const QJsonValue& v : w.value(QStringLiteral("items")).toArray()) {
                const QJsonObject it = v.toObject();
                if (!it.value(QStringLiteral("control")).toBool() || !match(it)) continue;
                return xs[i].rect.topLeft() + QPoint(it.value(QStringLiteral("x")).toInt() + it.value(QStringLiteral("w")).toInt() / 2,
                                                     it.value(QStringLiteral("y")).toInt() + it.value(QStringLiteral("h")).toInt() / 2);
            }
        }
        return {};
    }
    QPoint findText(const QString& text)
    {
        return find([&](const QJsonObject& it) { return it.value(QStringLiteral("text")).toString().trimmed() == text; });
    }
    QPoint findClass(const QString& cls, const QString& path = QString())
    {
        return find([&](const QJsonObject& it) {
            return it.value(QStringLiteral("class")).toString() == cls &&
                   (path.isEmpty() || it.value(QStringLiteral("path")).toString().contains(path));
        });
    }
    // Taps the control showing the text of `row`; false (a finding) when it is nowhere to be seen.
    bool tapRow(int row, const QString& step) { return tapText(text(row), step); }
    bool tapText(const QString& t, const QString& step)
    {
        // A busy station may answer a look late, or be between two windows: the control is
        // looked for again for a while before it counts as missing.
        QPoint p;
        processEventsUntil([&] { return !(p = findText(t)).isNull(); }, 10000);
        if (p.isNull()) {
            findings_ << step + QStringLiteral(": no control reads \"%1\"").arg(t);
            return false;
        }
        tap(p);
        return true;
    }

    // The whole root window as the operator sees it, kept as <NN>-<step>.png.
    void grab(const QString& step)
    {
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                       QDir(out_).filePath(QStringLiteral("%1-%2.png").arg(++shots_, 2, 10, QLatin1Char('0')).arg(step))});
    }

    // What the topmost window, a message or question box, says.
    QString topMessage()
    {
        const QList<XWindow> xs = xWindows();
        return xs.isEmpty() ? QString() : windowOf(probe(), xs.last().id).value(QStringLiteral("message")).toString();
    }
    // The notice on top must say the text of `row`.
    void expectMessage(const QString& step, int row)
    {
        const QString said = topMessage();
        if (said.trimmed() != text(row))
            findings_ << step + QStringLiteral(": the notice reads \"%1\", not \"%2\"").arg(said.simplified(), text(row).simplified());
    }
    // No control of a screen `cls` lies over a camera view that shows an alarm (`everyView`: over
    // any camera view shown).
    void expectAlarmedViewsInSight(const QString& step, const QString& cls, bool everyView = false)
    {
        const QJsonObject dump = probe();
        QList<QRect> over;
        QList<QRect> alarmed;
        for (const XWindow& x : xWindows()) {
            const QJsonObject w = windowOf(dump, x.id);
            for (const QJsonValue& v : w.value(QStringLiteral("items")).toArray()) {
                const QJsonObject it = v.toObject();
                const QRect r(x.rect.topLeft() + QPoint(it.value(QStringLiteral("x")).toInt(), it.value(QStringLiteral("y")).toInt()),
                              QSize(it.value(QStringLiteral("w")).toInt(), it.value(QStringLiteral("h")).toInt()));
                if (it.value(QStringLiteral("alarmed")).toBool() || (everyView && it.contains(QStringLiteral("alarmed")))) alarmed << r;
                else if (it.value(QStringLiteral("control")).toBool() &&
                         it.value(QStringLiteral("path")).toString().split(QLatin1Char('/')).contains(cls))
                    over << r;
            }
        }
        if (alarmed.isEmpty()) findings_ << step + (everyView ? QStringLiteral(": no camera view shown") : QStringLiteral(": no camera view shows the alarm"));
        for (const QRect& a : alarmed) {
            QRegion hidden;
            for (const QRect& o : over) hidden += o & a;
            int area = 0;
            for (const QRect& h : hidden) area += h.width() * h.height();
            if (area > 0)
                findings_ << step + QStringLiteral(": the %1 hides %2 % of the %7 view (%3,%4 %5x%6)")
                                        .arg(cls).arg(100 * area / qMax(1, a.width() * a.height()))
                                        .arg(a.x()).arg(a.y()).arg(a.width()).arg(a.height())
                                        .arg(everyView ? QStringLiteral("camera") : QStringLiteral("alarmed"));
        }
    }

    // Whether the topmost viewable window becomes a `cls` within `ms`.
    bool topmostIs(const QString& cls, int ms)
    {
        return processEventsUntil(
            [&] {
                const QList<XWindow> xs = xWindows();
                return !xs.isEmpty() && windowOf(probe(), xs.last().id).value(QStringLiteral("class")).toString() == cls;
            },
            ms);
    }

    // Waits until the topmost viewable window is the screen `cls` (a class of the station's) or
    // shows it as one of its parts, then judges that screen: the window on the screen, and each of
    // the screen's controls inside the screen, at least 40 px, uncovered, with its text whole.
    // The screen is grabbed as <NN>-<step>.png either way.
    bool look(const QString& step, const QString& cls, int ms = 15000)
    {
        QString scope;
        QJsonObject top;
        XWindow topX;
        QString seen;
        const bool found = processEventsUntil(
            [&] {
                const QList<XWindow> xs = xWindows();
                if (xs.isEmpty()) return false;
                topX = xs.last();
                top = windowOf(probe(), topX.id);
                seen = top.value(QStringLiteral("class")).toString();
                scope.clear();
                if (seen == cls) return true;
                // The station is still starting: its "initializing" notice stands until it is up.
                if (seen == QStringLiteral("WarnBox") && top.value(QStringLiteral("message")).toString().trimmed() == text(133))
                    return false;
                // A notice that came up meanwhile (the touch calibration hint, a lost camera) is
                // judged and confirmed as the operator would, then the screen is looked for again.
                if (seen == QStringLiteral("WarnBox") && cls != seen) {
                    grab(step + QStringLiteral("-notice"));
                    const QPoint confirm = findText(text(121));
                    if (!confirm.isNull()) tap(confirm);
                    return false;
                }
                for (const QJsonValue& v : top.value(QStringLiteral("items")).toArray())
                    if (v.toObject().value(QStringLiteral("path")).toString().split(QLatin1Char('/')).contains(cls)) {
                        scope = cls;
                        return true;
                    }
                return false;
            },
            ms);
        probe();  // one more turn of the station's event loop: what was just opened is painted
        grab(step);
        if (!found) {
            const QString says = top.value(QStringLiteral("message")).toString().simplified();
            findings_ << step + QStringLiteral(": the topmost window is \"%1\"%3, which does not show the %2 just opened")
                                    .arg(seen.isEmpty() ? QStringLiteral("(not the station's)") : seen, cls,
                                         says.isEmpty() ? QString() : QStringLiteral(" (\"%1\")").arg(says));
            return false;
        }
        top = windowOf(probe(), topX.id);
        const QRect screen(QPoint(0, 0), screen_);
        if (!screen.contains(topX.rect))
            findings_ << step + QStringLiteral(": window %1 at %2,%3 %4x%5 runs past the screen")
                                    .arg(cls).arg(topX.rect.x()).arg(topX.rect.y()).arg(topX.rect.width()).arg(topX.rect.height());
        QList<QPair<QString, QRect>> controls;  // judged so far, for the seams between them
        for (const QJsonValue& v : top.value(QStringLiteral("items")).toArray()) {
            const QJsonObject it = v.toObject();
            // A text a screen paints itself (a camera view's status line) is read wherever the
            // screen just opened stands over it: neither cut nor covered by another control.
            if (it.value(QStringLiteral("painted")).toBool()) {
                const QString what = QStringLiteral("\"%1\" (%2,%3 %4x%5)")
                                         .arg(it.value(QStringLiteral("text")).toString().simplified())
                                         .arg(topX.rect.x() + it.value(QStringLiteral("x")).toInt())
                                         .arg(topX.rect.y() + it.value(QStringLiteral("y")).toInt())
                                         .arg(it.value(QStringLiteral("w")).toInt())
                                         .arg(it.value(QStringLiteral("h")).toInt());
                if (!it.value(QStringLiteral("fits")).toBool()) findings_ << step + QStringLiteral(": painted text cut: ") + what;
                if (it.contains(QStringLiteral("covered_by")))
                    findings_ << step + QStringLiteral(": painted text covered by %1: ").arg(it.value(QStringLiteral("covered_by")).toString()) + what;
                continue;
            }
            if (!scope.isEmpty() && !it.value(QStringLiteral("path")).toString().split(QLatin1Char('/')).contains(scope)) continue;
            const QString what = QStringLiteral("%1 \"%2\"").arg(it.value(QStringLiteral("class")).toString(),
                                                               it.value(QStringLiteral("text")).toString().replace(QLatin1Char('\n'), QLatin1Char(' ')));
            const QRect r(topX.rect.topLeft() + QPoint(it.value(QStringLiteral("x")).toInt(), it.value(QStringLiteral("y")).toInt()),
                          QSize(it.value(QStringLiteral("w")).toInt(), it.value(QStringLiteral("h")).toInt()));
            const QString at = QStringLiteral(" (%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
            if (!it.value(QStringLiteral("fits")).toBool()) findings_ << step + QStringLiteral(": text cut: ") + what + at;
            else if (it.value(QStringLiteral("text_cut")).toBool()) findings_ << step + QStringLiteral(": text cut by its panel: ") + what + at;
            // A control the operator scrolls to is judged once in view, by its scroll bar meanwhile.
            if (!it.value(QStringLiteral("control")).toBool() || it.value(QStringLiteral("scrolled")).toBool()) continue;
            if (!it.value(QStringLiteral("part")).toBool()) {
                // Two controls without a pixel between them take each other's taps at the seam.
                for (const auto& other : controls)
                    if (other.second.adjusted(-1, -1, 1, 1).intersects(r))
                        findings_ << step + QStringLiteral(": touches or overlaps %1: ").arg(other.first) + what + at;
                controls.append({what + at, r});
            }
            if (!screen.contains(r) || it.value(QStringLiteral("clipped")).toBool())
                findings_ << step + QStringLiteral(": off the screen or cut by its panel: ") + what + at;
            else if (qMin(r.width(), r.height()) < 40)
                findings_ << step + QStringLiteral(": smaller than 40 px: ") + what + at;
            if (it.contains(QStringLiteral("covered_by")))
                findings_ << step + QStringLiteral(": covered by %1: ").arg(it.value(QStringLiteral("covered_by")).toString()) + what + at;
        }
        return true;
    }

private:
    const TempWorkDir& wd_;
    int language_;
    QSize screen_;
    SimIoBoard board_;
    QProcess station_;
    QString out_;
    QString probeDir_;
    QStringList findings_;
    int probes_ = 0;
    int shots_ = 0;
};

QSize screenSize()
{
    const QStringList wh = qEnvironmentVariable("XVFB_SIZE", QStringLiteral("1920x1080x24")).split(QLatin1Char('x'));
    return QSize(wh.value(0).toInt(), wh.value(1).toInt());
}

// The pictures of the two simulated cameras: a clean mould, or camera 2 with a part stuck in the
// middle of its picture (inside the ROIs).
void writeFrames(const TempWorkDir& wd, bool stuckOnCamera2)
{
    const cv::Size size(640, 480);
    const cv::Mat faceF = mouldscene::face(size, mouldscene::kFine, 7);
    const cv::Point2f centre(size.width / 2.0f, size.height / 2.0f);
    QDir().mkpath(wd.file(QStringLiteral("frames")));
    if (!stuckOnCamera2) {
        const cv::Mat clean = mouldscene::shoot(faceF, centre, mouldscene::Shot{}, 8);
        cv::imwrite(wd.file(QStringLiteral("frames/cam1.png")).toStdString(), clean);
        // Each camera's template 0 of both passes, as a station has it after its first re-sampling:
        // without it the ROI page would show the stand-in pattern (a white field) for a template.
        for (int c = 1; c <= 2; ++c)
            for (int p = 1; p <= 2; ++p) {
                const QString dir = wd.file(QStringLiteral("cammer%1%2").arg(c).arg(p));
                QDir().mkpath(dir);
                cv::imwrite(QDir(dir).filePath(QStringLiteral("template0.bmp")).toStdString(), clean);
            }
    }
    cv::Mat face2 = faceF.clone();
    if (stuckOnCamera2) {
        cv::RNG rng(11);
        mouldscene::stuckPart(face2, cv::Point(size.width / 2, size.height / 2), 90, 70, rng);
    }
    // Written aside and renamed: the camera never reads half a picture.
    cv::imwrite(wd.file(QStringLiteral("frames/next.png")).toStdString(), mouldscene::shoot(face2, centre, mouldscene::Shot{}, 8));
    std::rename(wd.file(QStringLiteral("frames/next.png")).toLocal8Bit().constData(),
                wd.file(QStringLiteral("frames/cam2.png")).toLocal8Bit().constData());
}

// The station's settings for the tour: the language, statistics and the temperature chart button
// on (so that their screens are reachable), password protection on (so that the login shows).
void prepareWorkDir(const TempWorkDir& wd, int language, QSize screen)
{
    writeFrames(wd, false);
    QDir().mkpath(wd.file(QStringLiteral("netplan")));
    // Two wired cards and a Wi-Fi card for the network dialog's card rows.
    wd.write(QStringLiteral("netplan/netplan_prejson.txt"),
             R"({"netcard_info":[{"name":"eth0","address":"192.168.1.20","netmask":"255.255.255.0","gateway":"192.168.1.1",
                 "dns":"192.168.1.1","mac":"00:0c:29:00:00:01","describe":"LAN1","describe_netplan":"eth0","ispriority":true},
                {"name":"eth1","address":"10.0.1.5","mac":"00:0c:29:00:00:02","describe":"LAN2"}]})");
    wd.write(QStringLiteral("netplan/wifi_prejson.txt"),
             R"({"netcard_info":[{"name":"wlan0","iswifi":true,"use":false,"hotname":"plant-ap","passwd":"","mac":"00:0c:29:00:00:03"}]})");
    wd.write(QStringLiteral("net_dev"), "Inter-|   Receive                                                |  Transmit\n"
                                        " face |bytes    packets errs drop fifo frame compressed multicast|bytes\n"
                                        "    lo: 1234 10 0 0 0 0 0 0 1234\n  eth0: 5000 10 0 0 0 0 0 0 6000\n"
                                        "  eth1: 5000 10 0 0 0 0 0 0 6000\n wlan0: 0 0 0 0 0 0 0 0 0\n");
    QDir().mkpath(wd.file(QStringLiteral("install")));
    wd.write(QStringLiteral("cpuinfo"), "Serial : 5eed\n");
    const QString param = wd.file(QStringLiteral("PARAM.db"));
    auto value = [&](const char* name) {
        return sqlite(param, QStringLiteral("select value from sysparam where name='%1'").arg(QLatin1String(name))).split(QLatin1Char(' '));
    };
    auto store = [&](const char* name, const QStringList& values) {
        EXPECT_EQ(sqliteRun(param, QStringLiteral("update sysparam set value='%1' where name='%2'")
                                       .arg(values.join(QLatin1Char(' ')), QLatin1String(name))),
                  0);
    };
    QStringList system2 = value("system2");
    system2[12] = QString::number(language);
    store("system2", system2);
    QStringList system7 = value("system7");
    system7[9] = QStringLiteral("1");
    store("system7", system7);
    QStringList system8 = value("system8");
    while (system8.size() < 20) system8 << QStringLiteral("0");
    system8[18] = QStringLiteral("1");
    store("system8", system8);
    store("isPswUsed", {QStringLiteral("1")});
    // One defect ROI over the middle of each camera's picture, on both passes.
    const QString roi = QStringLiteral("3 25 100 0 1 1 0 %1 %2 %3 %4")
                            .arg(screen.width() / 4).arg(screen.height() / 4).arg(screen.width() * 3 / 4).arg(screen.height() * 3 / 4);
    for (const char* table : {"cammer0", "cammer1"})
        EXPECT_EQ(sqliteRun(param, QStringLiteral("create table if not exists %2(name TEXT, value TEXT); delete from %2;"
                                                  "insert into %2 values('detect0', '1 0 0 0 0 0 0 0 0');"
                                                  "insert into %2 values('detect1', '1 0 0 0 0 0 0 0 0');"
                                                  "insert into %2 values('ROI0-0', '%1'); insert into %2 values('ROI1-0', '%1');")
                                       .arg(roi, QLatin1String(table))),
                  0);
}

}  // namespace

TEST(ScreenTour, EveryScreenAnOperatorReachesIsOnTopWholeAndTappable)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the test's private X server";
    fillLanguageTable();
    const int language = qEnvironmentVariableIntValue("ME_TOUR_LANGUAGE");
    ASSERT_TRUE(language >= 0 && language < 4);
    const QSize screen = screenSize();
    TempWorkDir wd(true);
    prepareWorkDir(wd, language, screen);
    Tour tour(wd, language, screen);
    ASSERT_TRUE(tour.start());

    // Start-up asks whether to clear the stored serial numbers of the cameras: No.
    // Start-up searches for cameras and loads every store: on a busy machine that takes minutes.
    if (tour.look(QStringLiteral("startup-question"), QStringLiteral("ChooseBox"), 240000))
        tour.tapRow(123, QStringLiteral("startup-question"));
    tour.look(QStringLiteral("main"), QStringLiteral("MoJuWizard"));

    // The logo menu, opened by a touch on a camera view.
    tour.tap(QPoint(screen.width() / 4, screen.height() / 3));
    tour.look(QStringLiteral("menu"), QStringLiteral("IndexButton"));


    // Settings behind the login: the password box, its keypad, the service code typed key by key.
    // The menu is opened by a touch on a camera view and its button `row` tapped. A screen just
    // left may still close the menu behind the tour's back (the settings close it once they are
    // taken): the menu is then opened again, as an operator would.
    auto openMenu = [&](const QString& step, int row) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (tour.topmostIs(QStringLiteral("WarnBox"), 500) && tour.look(step + QStringLiteral("-notice"), QStringLiteral("WarnBox")))
                tour.tapRow(121, step + QStringLiteral("-notice"));
            tour.tap(QPoint(screen.width() / 4, screen.height() / 3));
            if (!tour.look(step, QStringLiteral("IndexButton"))) return false;
            const QPoint button = tour.findText(tour.text(row));
            if (button.isNull()) continue;
            tour.tap(button);
            return true;
        }
        return tour.tapRow(row, step);
    };
    const QString settings = QStringLiteral("WizardParaWidget");
    if (tour.tapRow(215, QStringLiteral("menu")) && tour.look(QStringLiteral("login"), QStringLiteral("PasswordBox"))) {
        // The code holds the hour: typed key by key on a busy machine it can take half a minute,
        // and when the hour turns meanwhile the station rightly calls it wrong. It is typed once
        // more, with the new hour, only then.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const QString step = attempt == 0 ? QStringLiteral("login-keypad") : QStringLiteral("login-keypad-again");
            tour.tap(tour.findClass(QStringLiteral("Edit")));
            tour.look(step, QStringLiteral("NumberInput"));
            const QString code = QStringLiteral("7315") + QDateTime::currentDateTime().toString(QStringLiteral("MMddHH"));
            for (const QChar digit : code) tour.tapText(QString(digit), step);
            tour.tapRow(121, step);
            const bool hourTurned = code != QStringLiteral("7315") + QDateTime::currentDateTime().toString(QStringLiteral("MMddHH"));
            if (!hourTurned) break;
            const bool boxLeft = processEventsUntil(
                [&] {
                    const QList<XWindow> xs = tour.xWindows();
                    return !xs.isEmpty() && Tour::windowOf(tour.probe(), xs.last().id).value(QStringLiteral("class")).toString() !=
                                                QStringLiteral("PasswordBox");
                },
                5000);
            if (boxLeft) break;
        }
    }
    // A settings page longer than the screen scrolls: its bar is dragged to the end, as a finger
    // would, and what then comes into view is judged too.
    auto lookToEnd = [&](const QString& step) {
        const QJsonObject dump = tour.probe();
        const QList<XWindow> xs = tour.xWindows();
        if (xs.isEmpty()) return;
        for (const QJsonValue& v : Tour::windowOf(dump, xs.last().id).value(QStringLiteral("items")).toArray()) {
            const QJsonObject it = v.toObject();
            if (it.value(QStringLiteral("class")).toString() != QStringLiteral("QScrollBar") ||
                !it.value(QStringLiteral("path")).toString().split(QLatin1Char('/')).contains(settings))
                continue;
            const QRect bar(xs.last().rect.topLeft() + QPoint(it.value(QStringLiteral("x")).toInt(), it.value(QStringLiteral("y")).toInt()),
                            QSize(it.value(QStringLiteral("w")).toInt(), it.value(QStringLiteral("h")).toInt()));
            if (bar.height() <= bar.width()) continue;
            tour.drag(QPoint(bar.center().x(), bar.top() + 30), QPoint(bar.center().x(), bar.bottom() + 40));
            tour.look(step + QStringLiteral("-end"), settings);
            return;
        }
    };
    if (tour.look(QStringLiteral("settings-system"), settings)) {
        lookToEnd(QStringLiteral("settings-system"));
        const struct {
            int tab;
            const char* step;
        } pages[] = {{128, "settings-camera"}, {266, "settings-io"}, {205, "settings-advanced"}};
        for (const auto& page : pages)
            if (tour.tapRow(page.tab, QLatin1String(page.step)) && tour.look(QLatin1String(page.step), settings))
                lookToEnd(QLatin1String(page.step));
        // The operation record, from the Advanced page's button.
        if (tour.tapRow(206, QStringLiteral("settings-advanced"))) tour.look(QStringLiteral("settings-record"), settings);

        // The network dialog and the edit dialog of a card row.
        if (tour.tapRow(262, QStringLiteral("settings-network")) &&
            tour.look(QStringLiteral("network"), QStringLiteral("NetworkSettingDialog"))) {
            const QPoint edit = tour.find([](const QJsonObject& it) {
                return it.value(QStringLiteral("path")).toString().contains(QStringLiteral("Network_CardItem")) &&
                       it.value(QStringLiteral("class")).toString() == QStringLiteral("QPushButton") &&
                       it.value(QStringLiteral("text")).toString().isEmpty();
            });
            if (edit.isNull()) {
                tour.findings() << QStringLiteral("network: no edit button on a card row");
            } else {
                tour.tap(edit);
                if (tour.look(QStringLiteral("network-card"), QStringLiteral("Network_CardItem_SetDia"))) tour.tapRow(124, QStringLiteral("network-card"));
            }
            tour.look(QStringLiteral("network-again"), QStringLiteral("NetworkSettingDialog"));
            tour.tapRow(124, QStringLiteral("network-again"));
        }
        // The camera order dialog from the Camera page.
        if (tour.tapRow(128, QStringLiteral("settings-camera-again")) && tour.tapRow(396, QStringLiteral("settings-camera-again")) &&
            tour.look(QStringLiteral("camera-order"), QStringLiteral("WidgetChangeCamera")))
            tour.tapRow(121, QStringLiteral("camera-order"));
        // The camera order dialog closes the settings window; when it is still open, Confirm.
        const QPoint confirm = tour.find([&](const QJsonObject& it) {
            return it.value(QStringLiteral("path")).toString().split(QLatin1Char('/')).contains(settings) &&
                   it.value(QStringLiteral("text")).toString().trimmed() == tour.text(121);
        });
        if (!confirm.isNull()) tour.tap(confirm);
    }

    // A question left after the settings (whether to keep what changed): seen on top, answered No.
    if (tour.topmostIs(QStringLiteral("ChooseBox"), 3000) && tour.look(QStringLiteral("settings-question"), QStringLiteral("ChooseBox")))
        tour.tapRow(123, QStringLiteral("settings-question"));

    // Help, statistics and the temperature chart from the menu, each left by its own button.
    if (openMenu(QStringLiteral("menu-help"), 111) &&
        tour.look(QStringLiteral("help"), QStringLiteral("HelpWidget"))) {
        tour.tapRow(146, QStringLiteral("help"));
        tour.look(QStringLiteral("help-alarm-page"), QStringLiteral("HelpWidget"));
        tour.tapRow(58, QStringLiteral("help-alarm-page"));
    }
    if (openMenu(QStringLiteral("menu-statistics"), 541) &&
        tour.look(QStringLiteral("statistics"), QStringLiteral("StatisticsWidget")))
        tour.tapRow(58, QStringLiteral("statistics"));
    if (openMenu(QStringLiteral("menu-temperature"), 579) &&
        tour.look(QStringLiteral("temperature"), QStringLiteral("TemperatureChartWidget")))
        tour.tapRow(348, QStringLiteral("temperature"));

    // The ROI page: area editing, a rectangle drawn by touch, its panel; End Set asks to save.
    if (openMenu(QStringLiteral("menu-area"), 130) &&
        tour.look(QStringLiteral("roi-page"), QStringLiteral("DrawROIWidget"))) {
        tour.tapRow(50, QStringLiteral("roi-page"));
        // The view makes room for the column: the operator draws on the whole picture.
        if (tour.look(QStringLiteral("roi-page-editing"), QStringLiteral("DrawROIWidget")))
            tour.expectAlarmedViewsInSight(QStringLiteral("roi-page-editing"), QStringLiteral("DrawROIWidget"), true);
        if (tour.tapRow(49, QStringLiteral("roi-page-editing"))) {
            tour.drag(QPoint(screen.width() / 10, screen.height() / 10), QPoint(screen.width() / 5, screen.height() / 5));
            tour.look(QStringLiteral("roi-panel"), QStringLiteral("CammerWidget"));
        }
        if (tour.tapRow(42, QStringLiteral("roi-panel")) && tour.look(QStringLiteral("roi-save-question"), QStringLiteral("ChooseBox")))
            tour.tapRow(123, QStringLiteral("roi-save-question"));
        tour.look(QStringLiteral("roi-page-closed"), QStringLiteral("MoJuWizard"));
    }

    // A camera's cable pulled: its message on top (the view waits for the camera); Confirm; the
    // cable back.
    wd.write(QStringLiteral("frames/cam2.lost"), "");
    if (tour.look(QStringLiteral("camera-lost"), QStringLiteral("WarnBox"))) {
        tour.expectMessage(QStringLiteral("camera-lost"), 39);
        tour.tapRow(121, QStringLiteral("camera-lost"));
    }
    QFile::remove(wd.file(QStringLiteral("frames/cam2.lost")));
    tour.look(QStringLiteral("camera-back"), QStringLiteral("MoJuWizard"));

    // The IO board unplugged: the operator is told, on top of everything; Confirm; the board back.
    tour.board().unplug();
    if (tour.look(QStringLiteral("board-unplugged"), QStringLiteral("WarnBox"))) {
        tour.expectMessage(QStringLiteral("board-unplugged"), 40);
        tour.tapRow(121, QStringLiteral("board-unplugged"));
    }
    tour.board().plug();
    tour.board().clearCommands();
    // Until the station talks to the board again no input of the machine reaches it.
    if (!processEventsUntil([&] { return tour.board().count(2) > 3; }, 30000))
        tour.findings() << QStringLiteral("board-back: the station does not poll the board plugged back in");
    tour.look(QStringLiteral("board-back"), QStringLiteral("MoJuWizard"));

    // A part stuck in the mould, seen by camera 2, when the mould opens: the NG alarm stop shows
    // every view with the ROI page's column, which leaves the alarmed view in sight.
    // The simulated camera reads its picture again for every frame, and the pass judges only
    // frames taken after the edge: the part is in every picture it judges.
    writeFrames(wd, true);
    tour.board().setInputs(0);
    tour.board().clearCommands();
    EXPECT_TRUE(waitFor([&] { return tour.board().count(2) > 3; }, loadScaledMs(10000))) << "the board is not polled";
    tour.board().setInputs(1);  // mould open end
    if (tour.look(QStringLiteral("ng-alarm"), QStringLiteral("DrawROIWidget"), 30000))
        tour.expectAlarmedViewsInSight(QStringLiteral("ng-alarm"), QStringLiteral("DrawROIWidget"));

    EXPECT_TRUE(tour.running()) << "the station is no longer running";
    // The station's own log beside the screenshots: what it did and why is read there.
    QFile::remove(QDir(tour.out()).filePath(QStringLiteral("log.txt")));
    QFile::copy(wd.file(QStringLiteral("cnt_net/workspace/LOG/log.txt")), QDir(tour.out()).filePath(QStringLiteral("log.txt")));
    QFile report(QDir(tour.out()).filePath(QStringLiteral("findings.txt")));
    report.open(QIODevice::WriteOnly);
    report.write(tour.findings().join(QLatin1Char('\n')).toUtf8() + "\n");
    for (const QString& f : tour.findings()) ADD_FAILURE() << f.toStdString();
}

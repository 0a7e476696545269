// The screen tour: the whole station as a child process on a private X server of the size the test
// is given (XVFB_SIZE), with no window manager, in the language it is given (ME_TOUR_LANGUAGE),
// two simulated cameras serving mould pictures and the simulated IO board. An operator's way
// through every screen and dialog is tapped on the X server and each screen judged as the operator
// sees it (tests/station/screentour.h): every drop-down list opened, the ROI panel of every
// function with its sliders, the keypad while digits are typed, a single view zoomed by its own
// buttons, a polygon without area refused and then selected and deleted, and views whose ROIs lie
// at their top edge, where the texts the views paint must not run over each other.
#include "app/languagetable.h"
#include "tests/station/screentour.h"
#include "tests/support/eventwait.h"
#include "tests/support/sqlitecli.h"
#include "tests/support/tempworkdir.h"
#include "tools/scenes/mouldscene.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstdio>

namespace {

// The pictures of the simulated cameras (`cameras` of them): a clean mould, or camera 2 with a
// part stuck in the middle of its picture (inside the ROIs). `odd` gives cameras a picture of
// their own: a uniform grey one, which no pass can judge.
void writeFrames(const TempWorkDir& wd, bool stuckOnCamera2, int cameras = 2, const QList<int>& uniform = {})
{
    const cv::Size size(640, 480);
    const cv::Mat faceF = mouldscene::face(size, mouldscene::kFine, 7);
    const cv::Point2f centre(size.width / 2.0f, size.height / 2.0f);
    QDir().mkpath(wd.file(QStringLiteral("frames")));
    const cv::Mat clean = mouldscene::shoot(faceF, centre, mouldscene::Shot{}, 8);
    // Written aside and renamed: the camera never reads half a picture.
    auto put = [&](int camera, const cv::Mat& picture) {
        cv::imwrite(wd.file(QStringLiteral("frames/next.png")).toStdString(), picture);
        std::rename(wd.file(QStringLiteral("frames/next.png")).toLocal8Bit().constData(),
                    wd.file(QStringLiteral("frames/cam%1.png").arg(camera)).toLocal8Bit().constData());
    };
    if (!stuckOnCamera2) {
        for (int c = 1; c <= cameras; ++c)
            if (c != 2) put(c, clean);
        // Each camera's template 0 of both passes, as a station has it after its first re-sampling:
        // without it the ROI page would show the stand-in pattern (a white field) for a template.
        for (int c = 1; c <= cameras; ++c)
            for (int p = 1; p <= 2; ++p) {
                const QString dir = wd.file(QStringLiteral("cammer%1%2").arg(c).arg(p));
                QDir().mkpath(dir);
                cv::imwrite(QDir(dir).filePath(QStringLiteral("template0.bmp")).toStdString(), clean);
            }
    }
    for (int c : uniform) put(c, cv::Mat(size, CV_8UC1, cv::Scalar(128)));
    cv::Mat face2 = faceF.clone();
    if (stuckOnCamera2) {
        cv::RNG rng(11);
        mouldscene::stuckPart(face2, cv::Point(size.width / 2, size.height / 2), 90, 70, rng);
    }
    put(2, mouldscene::shoot(face2, centre, mouldscene::Shot{}, 8));
}

// Today's statistics with four- to six-digit hourly counts (a station at ordinary rates reaches
// four digits an hour), for every camera and pass together: the page the screen opens on.
void writeStatistics(const TempWorkDir& wd)
{
    QStringList ok, ng;
    for (int h = 0; h < 24; ++h) {
        ok << QString::number(h % 3 == 0 ? 149248 : h % 3 == 1 ? 4272 : 38615 + h);
        ng << QString::number(h % 3 == 0 ? 128051 : h % 3 == 1 ? 2973 : 12 + h);
    }
    // Every row of the day's file (each camera and pass, and their sums) holds them.
    const QString db = wd.file(QStringLiteral("ResStatistics.db"));
    QFile::remove(db);
    EXPECT_TRUE(QFile::copy(wd.file(QStringLiteral("ResStatisticsNULL.db")), db));
    EXPECT_EQ(sqliteRun(db, QStringLiteral("update resstatistics set value1='%1', value2='%2';").arg(ok.join(QLatin1Char(' ')), ng.join(QLatin1Char(' ')))), 0);
    // The production day began at the last 08:00: the counts are today's, not archived at start.
    QDateTime start(QDate::currentDate(), QTime(8, 0));
    if (QDateTime::currentDateTime() < start) start = start.addDays(-1);
    wd.write(QStringLiteral("restime.txt"), QByteArray::number(start.toSecsSinceEpoch()));
}

// The station's settings for the tour: the language, statistics and the temperature chart button
// on (so that their screens are reachable), password protection on (so that the login shows),
// per-ROI parameters, every detection function a camera without thermal picture offers and the NG
// output per ROI on (so that the ROI panel shows every slider and list it has).
void prepareWorkDir(const TempWorkDir& wd, int language, QSize screen, int cameras = 2)
{
    writeFrames(wd, false, cameras);
    writeStatistics(wd);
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
    // Sets the values at the given places (from 0) of a row of the settings.
    auto set = [&](const char* name, std::initializer_list<std::pair<int, int>> values) {
        QStringList row = sqlite(param, QStringLiteral("select value from sysparam where name='%1'").arg(QLatin1String(name)))
                              .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const auto& v : values) {
            while (row.size() <= v.first) row << QStringLiteral("0");
            row[v.first] = QString::number(v.second);
        }
        EXPECT_EQ(sqliteRun(param, QStringLiteral("update sysparam set value='%1' where name='%2'")
                                       .arg(row.join(QLatin1Char(' ')), QLatin1String(name))),
                  0);
    };
    set("system2", {{12, language}, {6, 1}});                    // the language; the NG output per ROI
    set("system7", {{9, 1}, {19, 1}});                           // statistics; the white count
    set("system8", {{18, 1}});                                   // the temperature chart button
    set("system3", {{4, 1}, {5, 1}, {6, 1}, {7, 1}});            // spot, ignore, positioning; per-ROI parameters
    set("system1", {{1, 1}});                                    // the Prod pass, whose ROIs have NG outputs
    set("numFailDetect", {{5, 1}, {6, 1}, {7, 1}});              // black and white area, similarity
    set("isPswUsed", {{0, 1}});
    // On each camera and both passes: one defect ROI over the middle of the picture, two along
    // the picture's top edge, whose labels have no room above them: one at the left under the
    // camera's caption (and the reason of an NG without an NG ROI), one in the middle under its
    // counters; and two along the bottom edge, whose labels would lie on the status strip's lamps
    // and texts.
    const int w = screen.width(), h = screen.height();
    const QString rois[5] = {
        QStringLiteral("3 25 100 0 1 0 0 %1 %2 %3 %4").arg(w / 4).arg(h / 4).arg(w * 3 / 4).arg(h * 3 / 4),
        QStringLiteral("3 25 100 0 1 0 0 %1 %2 %3 %4").arg(w / 40).arg(4).arg(w * 3 / 10).arg(h / 6),
        QStringLiteral("3 25 100 0 1 0 0 %1 %2 %3 %4").arg(w * 4 / 10).arg(6).arg(w * 6 / 10).arg(h / 7),
        QStringLiteral("3 25 100 0 1 0 0 %1 %2 %3 %4").arg(w * 3 / 10).arg(h - 60).arg(w * 45 / 100).arg(h - 4),
        QStringLiteral("3 25 100 0 1 0 0 %1 %2 %3 %4").arg(w * 8 / 10).arg(h - 60).arg(w * 95 / 100).arg(h - 4),
    };
    for (int c = 0; c < cameras; ++c) {
        const QString table = QStringLiteral("cammer%1").arg(c);
        QString sql = QStringLiteral("create table if not exists %1(name TEXT, value TEXT); delete from %1;").arg(table);
        for (int p = 0; p < 2; ++p) {
            sql += QStringLiteral("insert into %1 values('detect%2', '5 0 0 0 0 0 0 0 0');").arg(table).arg(p);
            for (int r = 0; r < 5; ++r)
                sql += QStringLiteral("insert into %1 values('ROI%2-%3', '%4');").arg(table).arg(p).arg(r).arg(rois[r]);
        }
        EXPECT_EQ(sqliteRun(param, sql), 0);
    }
}

// A slider's value box, where the digits typed show (widgets/slider.cpp: 80 pixels from x 135).
QRect valueBox(const QRect& slider) { return QRect(slider.left() + 135, slider.top() + 3, 80, slider.height() - 6); }

bool hasText(const QJsonObject& it, const QString& text) { return it.value(QStringLiteral("text")).toString().trimmed() == text; }
bool named(const QJsonObject& it, const char* name) { return it.value(QStringLiteral("name")).toString() == QLatin1String(name); }

// The findings beside the screenshots, with the station's own log (what it did and why is read
// there); each is a failure.
void report(Tour& tour, const TempWorkDir& wd)
{
    QFile::remove(QDir(tour.out()).filePath(QStringLiteral("log.txt")));
    QFile::copy(wd.file(QStringLiteral("cnt_net/workspace/LOG/log.txt")), QDir(tour.out()).filePath(QStringLiteral("log.txt")));
    QFile out(QDir(tour.out()).filePath(QStringLiteral("findings.txt")));
    out.open(QIODevice::WriteOnly);
    out.write(tour.findings().join(QLatin1Char('\n')).toUtf8() + "\n");
    for (const QString& f : tour.findings()) ADD_FAILURE() << f.toStdString();
}

}  // namespace

TEST(ScreenTour, EveryScreenAnOperatorReachesIsOnTopWholeAndTappable)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the test's private X server";
    fillLanguageTable();
    const int language = qEnvironmentVariableIntValue("ME_TOUR_LANGUAGE");
    ASSERT_TRUE(language >= 0 && language < 4);
    const QSize screen = tourScreenSize();
    TempWorkDir wd(true);
    prepareWorkDir(wd, language, screen);
    Tour tour(wd, language, screen);
    ASSERT_TRUE(tour.start());
    const QPoint onView(screen.width() / 4, screen.height() / 3);

    // Start-up asks whether to clear the stored serial numbers of the cameras: No.
    // Start-up searches for cameras and loads every store: on a busy machine that takes minutes.
    if (tour.look(QStringLiteral("startup-question"), QStringLiteral("ChooseBox"), 240000))
        tour.tapRow(123, QStringLiteral("startup-question"));
    tour.look(QStringLiteral("main"), QStringLiteral("MoJuWizard"));

    // The logo menu, opened by a touch on a camera view.
    tour.tap(onView);
    tour.look(QStringLiteral("menu"), QStringLiteral("IndexButton"));

    // Settings behind the login: the password box, its keypad, the service code typed key by key.
    // The menu is opened by a touch on a camera view and its button `row` tapped. A screen just
    // left may still close the menu behind the tour's back (the settings close it once they are
    // taken): the menu is then opened again, as an operator would.
    auto openMenu = [&](const QString& step, int row) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (tour.topmostIs(QStringLiteral("WarnBox"), 500) && tour.look(step + QStringLiteral("-notice"), QStringLiteral("WarnBox")))
                tour.tapRow(121, step + QStringLiteral("-notice"));
            tour.tap(onView);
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
    // would, and what then comes into view is judged too, its lists opened.
    auto lookToEnd = [&](const QString& step) {
        XWindow top;
        for (const QJsonObject& it : tour.topItems(&top)) {
            if (it.value(QStringLiteral("class")).toString() != QStringLiteral("QScrollBar") || !onScreen(it, settings)) continue;
            const QRect bar = itemRect(it, top.rect);
            if (bar.height() <= bar.width()) continue;
            tour.drag(QPoint(bar.center().x(), bar.top() + 30), QPoint(bar.center().x(), bar.bottom() + 40));
            if (tour.look(step + QStringLiteral("-end"), settings)) tour.openLists(step + QStringLiteral("-end"), settings);
            return;
        }
    };
    if (tour.look(QStringLiteral("settings-system"), settings)) {
        // The groups' headings stand by the boxes they name (the look judges how near).
        XWindow top;
        const QList<QJsonObject> shown = tour.topItems(&top);
        for (int row : {219, 222, 228})
            if (std::none_of(shown.begin(), shown.end(), [&](const QJsonObject& it) { return hasText(it, tour.text(row)) && it.contains(QStringLiteral("names")); }))
                tour.findings() << QStringLiteral("settings-system: no heading \"%1\" names its boxes").arg(tour.text(row));
        tour.openLists(QStringLiteral("settings-system"), settings);
        lookToEnd(QStringLiteral("settings-system"));
        const struct {
            int tab;
            const char* step;
        } pages[] = {{128, "settings-camera"}, {266, "settings-io"}, {205, "settings-advanced"}};
        for (const auto& page : pages)
            if (tour.tapRow(page.tab, QLatin1String(page.step)) && tour.look(QLatin1String(page.step), settings)) {
                tour.openLists(QLatin1String(page.step), settings);
                lookToEnd(QLatin1String(page.step));
            }
        // The operation record, from the Advanced page's button: its days and rows are judged.
        if (tour.tapRow(206, QStringLiteral("settings-advanced"))) tour.look(QStringLiteral("settings-record"), settings);

        // The network dialog and the edit dialogs of the first card row (wired) and the last
        // (Wi-Fi), with their lists.
        if (tour.tapRow(262, QStringLiteral("settings-network")) &&
            tour.look(QStringLiteral("network"), QStringLiteral("NetworkSettingDialog"))) {
            auto editButtons = [&] {
                XWindow top;
                QList<QRect> edits;
                for (const QJsonObject& it : tour.topItems(&top))
                    if (it.value(QStringLiteral("path")).toString().contains(QStringLiteral("Network_CardItem")) &&
                        it.value(QStringLiteral("class")).toString() == QStringLiteral("QPushButton") &&
                        it.value(QStringLiteral("text")).toString().isEmpty() && !it.value(QStringLiteral("scrolled")).toBool())
                        edits << itemRect(it, top.rect);
                return edits;
            };
            auto openCard = [&](const QRect& edit, const QString& step, bool wifi) {
                tour.tap(edit.center());
                if (tour.look(step, QStringLiteral("Network_CardItem_SetDia"))) {
                    const QList<QJsonObject> items = tour.topItems();
                    if (wifi && std::none_of(items.begin(), items.end(), [](const QJsonObject& it) {
                            return it.value(QStringLiteral("name")).toString() == QStringLiteral("Edit_editHotName");
                        }))
                        tour.findings() << step + QStringLiteral(": the last card row opens no Wi-Fi card's dialog");
                    tour.openLists(step, QStringLiteral("Network_CardItem_SetDia"));
                    tour.tapRow(124, step);
                }
                tour.look(step + QStringLiteral("-closed"), QStringLiteral("NetworkSettingDialog"));
            };
            const QList<QRect> edits = editButtons();
            if (edits.isEmpty()) {
                tour.findings() << QStringLiteral("network: no edit button on a card row");
            } else {
                openCard(edits.first(), QStringLiteral("network-card"), false);
                // The Wi-Fi card is the last row; on a short screen it lies below the others, and
                // the card list is scrolled to its end as a finger would.
                XWindow top;
                for (const QJsonObject& it : tour.topItems(&top)) {
                    // The dialog is the window itself: its own items' paths do not name it.
                    if (it.value(QStringLiteral("class")).toString() != QStringLiteral("QScrollBar")) continue;
                    const QRect bar = itemRect(it, top.rect);
                    if (bar.height() <= bar.width()) continue;
                    tour.drag(QPoint(bar.center().x(), bar.top() + 30), QPoint(bar.center().x(), bar.bottom() + 40));
                    break;
                }
                const QList<QRect> shown = editButtons();
                if (shown.isEmpty()) {
                    tour.findings() << QStringLiteral("network-end: no edit button on a card row");
                } else {
                    openCard(shown.last(), QStringLiteral("network-wifi-card"), true);
                }
            }
            tour.tapRow(124, QStringLiteral("network-again"));
        }
        // The camera order dialog from the Camera page, with its lists.
        if (tour.tapRow(128, QStringLiteral("settings-camera-again")) && tour.tapRow(396, QStringLiteral("settings-camera-again")) &&
            tour.look(QStringLiteral("camera-order"), QStringLiteral("WidgetChangeCamera"))) {
            tour.openLists(QStringLiteral("camera-order"), QStringLiteral("WidgetChangeCamera"));
            tour.tapRow(121, QStringLiteral("camera-order"));
        }
        // The camera order dialog closes the settings window; when it is still open, Confirm.
        const QPoint confirm = tour.find([&](const QJsonObject& it) { return onScreen(it, settings) && hasText(it, tour.text(121)); });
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
        tour.look(QStringLiteral("temperature"), QStringLiteral("TemperatureChartWidget"))) {
        tour.openLists(QStringLiteral("temperature"), QStringLiteral("TemperatureChartWidget"));
        tour.tapRow(348, QStringLiteral("temperature"));
    }

    // The single view zoomed in and out by its own buttons: the one it shows at first opens the
    // others, which enlarge and reduce the picture.
    {
        auto zoomButton = [&](const char* name) { return tour.findRect([&](const QJsonObject& it) { return named(it, name); }); };
        auto viewZoom = [&] {
            double zoom = 0;
            for (const QJsonObject& it : tour.topItems())
                if (it.contains(QStringLiteral("zoom"))) zoom = std::max(zoom, it.value(QStringLiteral("zoom")).toDouble());
            return zoom;
        };
        QRect enlarge = zoomButton("zoomIn");
        if (enlarge.isNull()) {
            // The grid of views: a touch shows one alone.
            tour.tap(onView);
            processEventsUntil([&] { return !(enlarge = zoomButton("zoomIn")).isNull(); }, 5000);
        }
        if (enlarge.isNull()) {
            tour.grab(QStringLiteral("zoom"));
            tour.findings() << QStringLiteral("zoom: the single view shows no button that enlarges it");
        } else {
            tour.tap(enlarge.center());
            tour.look(QStringLiteral("zoom-buttons"), QStringLiteral("MoJuWizard"));
            tour.tap(zoomButton("zoomIn").center());
            if (!processEventsUntil([&] { return viewZoom() > 1.05; }, loadScaledMs(5000)))
                tour.findings() << QStringLiteral("zoom: the enlarge button leaves the view at %1").arg(viewZoom());
            tour.look(QStringLiteral("zoomed-in"), QStringLiteral("MoJuWizard"));
            const QRect reduce = zoomButton("zoomOut");
            if (reduce.isNull()) tour.findings() << QStringLiteral("zoomed-in: no button reduces the view");
            else tour.tap(reduce.center());
            if (!processEventsUntil([&] { return std::abs(viewZoom() - 1.0) < 0.01; }, loadScaledMs(5000)))
                tour.findings() << QStringLiteral("zoom: the reduce button leaves the view at %1").arg(viewZoom());
            tour.look(QStringLiteral("zoomed-out"), QStringLiteral("MoJuWizard"));
        }
    }

    // The ROI page with its lists; area editing.
    if (openMenu(QStringLiteral("menu-area"), 130) &&
        tour.look(QStringLiteral("roi-page"), QStringLiteral("DrawROIWidget"))) {
        tour.openLists(QStringLiteral("roi-page"), QStringLiteral("DrawROIWidget"));
        tour.tapRow(50, QStringLiteral("roi-page"));
        // The view makes room for the column: the operator draws on the whole picture.
        if (tour.look(QStringLiteral("roi-page-editing"), QStringLiteral("DrawROIWidget")))
            tour.expectAlarmedViewsInSight(QStringLiteral("roi-page-editing"), QStringLiteral("DrawROIWidget"), true);
        const QString view = QStringLiteral("CammerWidget");
        auto panelShown = [&] { return !tour.findRect([&](const QJsonObject& it) { return onScreen(it, view) && hasText(it, tour.text(4)); }).isNull(); };
        auto onPicture = [&](double fx, double fy) { return QPoint(int(screen.width() * fx), int(screen.height() * fy)); };

        // A polygon of three taps on one line encloses no area: End Set refuses to save it. The
        // operator then finds it selected, and a tap on its line selects it again; then it is
        // deleted.
        // Its line lies below every ROI (a tap within 20 pixels of one would take that one).
        const QPoint line[3] = {onPicture(0.04, 0.8), onPicture(0.09, 0.8), onPicture(0.14, 0.8)};
        if (tour.tapRow(53, QStringLiteral("flat-polygon"))) {
            for (const QPoint& p : line) tour.tap(p);
            tour.tapRow(33, QStringLiteral("flat-polygon"));
            tour.look(QStringLiteral("flat-polygon"), view);
            if (tour.tapRow(42, QStringLiteral("flat-polygon")) && tour.look(QStringLiteral("flat-polygon-save"), QStringLiteral("ChooseBox"))) {
                tour.tapRow(122, QStringLiteral("flat-polygon-save"));
                if (tour.look(QStringLiteral("flat-polygon-refused"), QStringLiteral("WarnBox")))
                    tour.tapRow(121, QStringLiteral("flat-polygon-refused"));
            }
            tour.look(QStringLiteral("flat-polygon-selected"), view);
            if (!panelShown()) tour.findings() << QStringLiteral("flat-polygon-selected: the refused polygon is not selected");
            // A tap beside every ROI lets it go; a tap on its line takes it again.
            tour.tap(onPicture(0.5, 0.85));
            processEventsUntil([&] { return !panelShown(); }, 3000);
            tour.tap(line[1] + QPoint(0, 1));
            if (!processEventsUntil(panelShown, 3000)) tour.findings() << QStringLiteral("flat-polygon-tapped: a tap on the polygon's line does not select it");
            tour.look(QStringLiteral("flat-polygon-tapped"), view);
            if (tour.tapRow(55, QStringLiteral("flat-polygon-delete")) && tour.look(QStringLiteral("flat-polygon-delete"), QStringLiteral("ChooseBox"))) {
                tour.expectMessage(QStringLiteral("flat-polygon-delete"), 66);
                tour.tapRow(122, QStringLiteral("flat-polygon-delete"));
            }
            tour.look(QStringLiteral("flat-polygon-deleted"), QStringLiteral("DrawROIWidget"));
        }

        // The Prod pass chosen from its list: its ROIs have an NG output each, chosen from a list.
        const QRect passBox = tour.findRect([&](const QJsonObject& it) {
            return onScreen(it, QStringLiteral("DrawROIWidget")) && it.value(QStringLiteral("class")).toString().endsWith(QLatin1String("ComboBox")) &&
                   it.value(QStringLiteral("text")).toString().contains(tour.text(264));
        });
        if (!passBox.isNull()) {
            tour.tap(passBox.center());
            if (tour.topmostIs(QStringLiteral("QComboBoxPrivateContainer"), 5000)) {
                const QRect prod = tour.findRect([&](const QJsonObject& it) {
                    return it.value(QStringLiteral("class")).toString() == QStringLiteral("ListItem") &&
                           it.value(QStringLiteral("text")).toString().contains(tour.text(263));
                });
                if (prod.isNull()) tour.key(QStringLiteral("Escape"));
                else tour.tap(prod.center());
            }
        }
        // A rectangle drawn by touch and its panel, for every function the station offers; the
        // lists of the panel opened; the keypad of a slider's value box while digits are typed.
        if (tour.tapRow(49, QStringLiteral("roi-page-editing"))) {
            tour.drag(onPicture(0.1, 0.3), onPicture(0.2, 0.4));
            // All the view's zoom buttons shown beside the panel: they leave its controls free.
            auto zoomShown = [&](const char* name) { return !tour.findRect([&](const QJsonObject& it) { return named(it, name); }).isNull(); };
            if (!zoomShown("zoomOut") && zoomShown("zoomIn"))
                tour.tap(tour.find([&](const QJsonObject& it) { return named(it, "zoomIn"); }));
            if (tour.look(QStringLiteral("roi-panel"), view)) tour.openLists(QStringLiteral("roi-panel"), view);
            auto functionName = [&] {
                QString name;
                tour.findRect([&](const QJsonObject& it) {
                    if (onScreen(it, view) && named(it, "funcButton")) name = it.value(QStringLiteral("text")).toString();
                    return false;
                });
                return name;
            };
            QStringList functions{functionName()};
            for (int k = 1; k <= 11; ++k) {
                const QRect func = tour.findRect([&](const QJsonObject& it) { return onScreen(it, view) && named(it, "funcButton"); });
                if (func.isNull()) {
                    tour.findings() << QStringLiteral("roi-panel: no function button");
                    break;
                }
                tour.tap(func.center());
                QString name;
                if (!processEventsUntil([&] { return (name = functionName()) != functions.last(); }, 5000)) {
                    tour.findings() << QStringLiteral("roi-panel: the function button does not change the function");
                    break;
                }
                if (functions.contains(name)) break;  // round to the first again
                functions << name;
                const QString step = QStringLiteral("roi-panel-f%1").arg(k);
                tour.look(step, view);
                const QRect change = tour.findRect([&](const QJsonObject& it) { return onScreen(it, view) && named(it, "paraSwitchButton"); });
                if (!change.isNull()) {
                    tour.tap(change.center());
                    tour.look(step + QStringLiteral("-switched"), view);
                }
            }
            // Digits typed into the first slider's value box stand in it while they are typed.
            const QRect slider = tour.findRect([&](const QJsonObject& it) {
                return onScreen(it, view) && it.value(QStringLiteral("class")).toString() == QStringLiteral("Slider");
            });
            if (!slider.isNull()) {
                tour.tap(QPoint(slider.left() + 175, slider.center().y()));
                if (tour.look(QStringLiteral("keypad"), QStringLiteral("NumberInput"))) {
                    tour.expectKeypadBesides(QStringLiteral("keypad"), valueBox(slider));
                    tour.tapText(QStringLiteral("3"), QStringLiteral("keypad"));
                    tour.tapText(QStringLiteral("7"), QStringLiteral("keypad"));
                    tour.look(QStringLiteral("keypad-typed"), QStringLiteral("NumberInput"));
                    bool shown = false;
                    XWindow top;
                    for (const QJsonObject& it : tour.topItems(&top))
                        shown = shown || (hasText(it, QStringLiteral("37")) && it.value(QStringLiteral("w")).toInt() > 10 &&
                                          !it.contains(QStringLiteral("covered_by")));
                    if (!shown) tour.findings() << QStringLiteral("keypad-typed: the digits typed, \"37\", are shown nowhere");
                    tour.tapRow(121, QStringLiteral("keypad-typed"));
                }
            }
        }
        // The ROI along the top edge in the middle selected: its panel goes below it and below
        // the template line that carries its values. Then the large ROI in the middle, whose panel
        // stands as low as it goes. Every slider's value box stays in sight of the keypad opened
        // for it, the middle one too.
        auto keypadsOfRoiAt = [&](const QString& name, const QPoint& at) {
            // A first tap beside the ROI selected lets it go, the next selects the one under it.
            tour.tap(at);
            processEventsUntil([&] { return !panelShown(); }, loadScaledMs(3000));
            tour.tap(at);
            if (!processEventsUntil(panelShown, loadScaledMs(5000))) {
                tour.findings() << name + QStringLiteral(": a tap on the ROI shows no panel");
                return;
            }
            if (!tour.look(name, view)) return;
            XWindow top;
            QList<QRect> sliders;
            for (const QJsonObject& it : tour.topItems(&top))
                if (onScreen(it, view) && it.value(QStringLiteral("class")).toString() == QStringLiteral("Slider")) sliders << itemRect(it, top.rect);
            std::sort(sliders.begin(), sliders.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
            for (int k = 0; k < sliders.size(); ++k) {
                const QString step = name + QStringLiteral("-keypad%1").arg(k + 1);
                tour.tap(QPoint(sliders[k].left() + 175, sliders[k].center().y()));
                if (tour.look(step, QStringLiteral("NumberInput"))) {
                    tour.expectKeypadBesides(step, valueBox(sliders[k]));
                    tour.tapRow(121, step);  // nothing typed: Confirm changes nothing
                    processEventsUntil([&] { return tour.keypadRect().isNull(); }, loadScaledMs(5000));
                }
            }
        };
        keypadsOfRoiAt(QStringLiteral("roi-near-top"), onPicture(0.38, 0.06));
        keypadsOfRoiAt(QStringLiteral("roi-low-panel"), onPicture(0.3, 0.5));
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

    // A finger held on the screen: after five seconds the hint to let go for the touch calibration
    // (the calibration tool and the restart after it are only recorded here).
    tour.press(QPoint(screen.width() / 3, screen.height() / 2));
    tour.look(QStringLiteral("calibration-hint"), QStringLiteral("WarnBox"), 20000);
    tour.release();

    EXPECT_TRUE(tour.running()) << "the station is no longer running";
    tour.stop();
    report(tour, wd);

    // Eight cameras, in a working directory of their own: a stored ROI row of camera 3 lacks its
    // last corner and is named at start; the grid of eight views; then an NG stop in which
    // camera 2 sees a stuck part, camera 5 a picture no pass can judge and camera 7 sends no
    // picture after the mould opened: each says why, and every view says which camera it is.
    TempWorkDir wd8(true);
    prepareWorkDir(wd8, language, screen, 8);
    EXPECT_EQ(sqliteRun(wd8.file(QStringLiteral("PARAM.db")),
                        QStringLiteral("insert into cammer2 values('detect3', '1 0 0 0 0 0 0 0 0');"
                                       "insert into cammer2 values('ROI3-0', '3 25 100 0 1 0 0 100 100 300');")),
              0);
    Tour eight(wd8, language, screen, QStringLiteral("8cams"));
    ASSERT_TRUE(eight.start());
    const QString broken = eight.text(671).arg(3).arg(eight.text(263 + 3)).arg(1).simplified();
    bool brokenNamed = false;
    for (int k = 0; k < 4; ++k) {
        const bool asked = eight.topmostIs(QStringLiteral("ChooseBox"), k == 0 ? 240000 : 3000);
        if (asked && eight.look(QStringLiteral("8cams-startup-question"), QStringLiteral("ChooseBox"))) {
            eight.tapRow(123, QStringLiteral("8cams-startup-question"));
            continue;
        }
        if (eight.topmostIs(QStringLiteral("WarnBox"), 3000) && eight.topMessage().simplified().contains(broken)) {
            eight.look(QStringLiteral("8cams-damaged-roi"), QStringLiteral("WarnBox"));
            brokenNamed = true;
            eight.tapRow(121, QStringLiteral("8cams-damaged-roi"));
        }
        if (!asked) break;
    }
    if (!brokenNamed) eight.findings() << QStringLiteral("8cams-damaged-roi: no notice names \"%1\"").arg(broken);
    eight.look(QStringLiteral("8cams-grid"), QStringLiteral("MoJuWizard"));

    writeFrames(wd8, true, 8, {5});
    wd8.write(QStringLiteral("frames/cam7.stall"), "");
    eight.board().setInputs(0);
    eight.board().clearCommands();
    EXPECT_TRUE(waitFor([&] { return eight.board().count(2) > 3; }, loadScaledMs(10000))) << "the board is not polled";
    eight.board().setInputs(1);  // mould open end
    bool stopShown = eight.look(QStringLiteral("8cams-ng-alarm"), QStringLiteral("DrawROIWidget"), 30000);
    // The camera without a picture is told in a notice over the stop: confirmed, the stop is
    // judged again as the operator then sees it.
    for (int k = 0; stopShown && k < 3 && eight.topmostIs(QStringLiteral("WarnBox"), 3000); ++k) {
        eight.tapRow(121, QStringLiteral("8cams-ng-alarm-notice"));
        stopShown = eight.look(QStringLiteral("8cams-ng-alarm-confirmed"), QStringLiteral("DrawROIWidget"));
    }
    if (stopShown) {
        // Each NG camera without an NG ROI says why, beside its NG (read on the main window,
        // whatever notice stands over it).
        QStringList said;
        for (const QJsonValue& w : eight.probe().value(QStringLiteral("windows")).toArray())
            if (w.toObject().value(QStringLiteral("class")).toString() == QStringLiteral("MoJuWizard"))
                for (const QJsonValue& v : w.toObject().value(QStringLiteral("items")).toArray())
                    if (v.toObject().value(QStringLiteral("painted")).toBool()) said << v.toObject().value(QStringLiteral("text")).toString().simplified();
        if (!said.contains(eight.text(670)))
            eight.findings() << QStringLiteral("8cams-ng-alarm: camera 7, without a picture, shows no \"%1\"").arg(eight.text(670));
        if (!said.contains(eight.text(633)) && !said.contains(eight.text(634)))
            eight.findings() << QStringLiteral("8cams-ng-alarm: camera 5, whose picture cannot be judged, shows no reason");
        // Neither of them judged an ROI NG: none of their ROIs is outlined red.
        QList<QRect> views, reasons;
        QList<QPair<QRect, QString>> outlines;
        for (const QJsonValue& w : eight.probe().value(QStringLiteral("windows")).toArray()) {
            if (w.toObject().value(QStringLiteral("class")).toString() != QStringLiteral("MoJuWizard")) continue;
            for (const QJsonValue& v : w.toObject().value(QStringLiteral("items")).toArray()) {
                const QJsonObject it = v.toObject();
                const QRect r = itemRect(it, QRect());
                const QString t = it.value(QStringLiteral("text")).toString().simplified();
                if (it.contains(QStringLiteral("alarmed"))) views << r;
                if (it.value(QStringLiteral("painted")).toBool() && (t == eight.text(670) || t == eight.text(633) || t == eight.text(634))) reasons << r;
                if (it.value(QStringLiteral("outline")).toBool()) outlines.append({r, it.value(QStringLiteral("pen")).toString()});
            }
        }
        for (const QRect& reason : reasons)
            for (const QRect& view : views)
                if (view.contains(reason.center()))
                    for (const auto& o : outlines)
                        if (view.contains(o.first.center()) && QColor(o.second) == QColor(Qt::red))
                            eight.findings() << QStringLiteral("8cams-ng-alarm: an ROI that found nothing is outlined red (%1,%2) beside its view's reason")
                                                    .arg(o.first.x()).arg(o.first.y());
    }
    EXPECT_TRUE(eight.running()) << "the station of eight cameras is no longer running";
    eight.stop();
    report(eight, wd8);
}

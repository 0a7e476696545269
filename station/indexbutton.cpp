// The logo menu: logo, button column and auto-hide.
#include "station/indexbutton.h"

#include "app/languagetable.h"
#include "app/systemparams.h"
#include "platform/tavv.h"
#include "stats/temperaturechartwidget.h"
#include "widgets/valuewidgets.h"

#include <QDebug>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

struct ButtonRow {
    IndexButton::Button id;
    int textRow;
    const char* slot;  // slot of the main window; null for the temperature chart
};

// The row order is the column's order from top to bottom, while the enum value only picks the
// place in buttons[]; moving a row moves its button on the screen and nothing else.
const ButtonRow kRows[] = {
    {IndexButton::MultiScreen, 126, "SlotReturn"},
    {IndexButton::StartStop, 127, "SlotStartStop"},
    {IndexButton::SystemParam, 215, "SlotSystemPara"},
    {IndexButton::Resample, 129, "SlotReTrain"},
    {IndexButton::AreaSettings, 130, "SlotAdjustArea"},
    {IndexButton::Statistics, 541, "SlotShowStatisticsWidget"},
    {IndexButton::Help, 111, "SlotHelp"},
    {IndexButton::MoldSnapshot, 132, "SlotManualTrig1"},
    {IndexButton::ProSnapshot, 131, "SlotManualTrig0"},
    {IndexButton::TemperatureWave, 579, nullptr},
};

// The chart is kept in a global and made on the first call; while it is set, later calls only
// raise the same chart and their parent has no effect.
void showTemperatureChart(QWidget* parent)
{
    if (!temperatureChartWidget) {
        temperatureChartWidget = new TemperatureChartWidget(parent);
    }
    temperatureChartWidget->show();
    temperatureChartWidget->raise();
}

} // namespace

IndexButton::IndexButton(QWidget* parent, bool withStatistics, QObject* target) : QWidget(parent)
{
    if (!target) target = parent;
    logo = new QLabel(this);
    logo->setGeometry(0, 0, 240, kLogoHeight);
    logo->setScaledContents(true);
    // The paths are relative to the working directory and the first that exists wins, so the bmp
    // goes before the png. With neither, the label stays empty.
    for (const char* file : {"./images/logo2.bmp", "./images/logo2.png"}) {
        if (QFile::exists(QLatin1String(file))) {
            logo->setPixmap(QPixmap(QLatin1String(file)));
            break;
        }
    }
    // Buttons of 83 pixels in steps of 84; on a screen too low for the whole column (1024 x 768)
    // the steps shrink so that the last button stays on it.
    int rows = 0;
    // The condition adds 0 or 1: ten rows with the statistics button, nine without.
    for (const ButtonRow& row : kRows) rows += row.id != Statistics || withStatistics;
    // At a height of 768 with ten rows, (768 - 110) / 10 gives steps of 65 and buttons of 64
    // pixels, ending at 760. At 1080 the quotient is 97, so 84 holds.
    const int step = std::min(84, (gShowH - kLogoHeight) / rows);
    int y = kLogoHeight;
    for (const ButtonRow& row : kRows) {
        if (row.id == Statistics && !withStatistics) continue;
        auto* b = new ColorButton(LanguageTable[row.textRow * 4 + languageIndex], this, 4);
        b->setGeometry(0, y, 240, step - 1);
        y += step;
        buttons[row.id] = b;
        if (row.slot) {
            const char* slot = row.slot;
            QObject* to = target;
            // By name: the slot belongs to the main window, which the buttons outlive not.
            connect(b, &QPushButton::clicked, this, [to, slot] {
                if (to && !QMetaObject::invokeMethod(to, slot))
                    qWarning().noquote() << "logo menu: no slot" << slot << "to call";
            });
        } else {
            QWidget* chartParent = parent;
            connect(b, &QPushButton::clicked, this, [chartParent] { showTemperatureChart(chartParent); });
        }
    }
    hideTimer = new QTimer(this);
    // The timer is only connected here and in openMenu() not started either; whoever opens the
    // menu has to start it.
    connect(hideTimer, &QTimer::timeout, this, &IndexButton::SlotShowHideTimeout);
    setGeometry(gShowW - 250, 0, 240, gShowH);
    setButtonsVisible(0);
}

void IndexButton::setButtonsVisible(int mode)
{
    static const Button kMain[] = {MultiScreen, StartStop, SystemParam, Resample, AreaSettings, Help};
    bool mainVisible = true;
    if (mode == 0) hide();
    if (mode == 1) {
        // Becoming visible runs showEvent, which calls this method again with mode 1; the nested
        // setVisible(true) finds the widget already shown, so it ends there.
        setVisible(shown_);
        mainVisible = shown_;
    }
    for (Button b : kMain) buttons[b]->setVisible(mainVisible);
    const SystemParams* p = systemParams;
    const bool snapshots = p && p->manualTriggerButtons;
    // The optional buttons follow the settings alone, not shown_: a closed menu hides them because
    // their parent is hidden. Without settings they are all off.
    buttons[ProSnapshot]->setVisible(snapshots && p->enableDetectionProd);
    buttons[MoldSnapshot]->setVisible(snapshots);
    buttons[TemperatureWave]->setVisible(p && p->temperatureButton);
    if (buttons[Statistics]) buttons[Statistics]->setVisible(p && p->statisticsEnabled);
}

void IndexButton::openMenu()
{
    if (shown_) return;
    shown_ = true;
    setButtonsVisible(1);
}

void IndexButton::SlotShowHideTimeout()
{
    shown_ = false;
    setButtonsVisible(1);
    // The timer is not single-shot, so without the stop it would go on firing every interval.
    hideTimer->stop();
}

void IndexButton::mousePressEvent(QMouseEvent* event)
{
    if (std::lround(event->localPos().x()) < kLogoHeight) {
        shown_ = !shown_;
        setButtonsVisible(1);
    }
    QWidget::mousePressEvent(event);
}

void IndexButton::paintEvent(QPaintEvent*) {}

void IndexButton::showEvent(QShowEvent* event)
{
    // Any way of showing the widget, even a plain show(), marks the menu open, so isOpen() agrees
    // with the screen.
    shown_ = true;
    setButtonsVisible(1);
    QWidget::showEvent(event);
}

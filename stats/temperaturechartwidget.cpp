/*
 * Builds the page that charts camera temperatures and turns each choice on it into a redraw. The
 * selectors leave the chosen camera, pass, ROI and window in members; refreshChart() makes a
 * series name from pass and ROI and hands it to the chart on top of the stack. A click on a day
 * goes to the temperature store first, because the store holds which day is on show, and only then
 * redraws. Showing the page rebuilds the day list and goes back to today.
 */
#include "stats/temperaturechartwidget.h"

#include "app/stationport.h"
#include "app/systemparams.h"
#include "app/uipixmaps.h"
#include "platform/tavv.h"
#include "stats/chart.h"
#include "stats/dayarchive.h"
#include "stats/statstext.h"
#include "stats/temperaturechartdata.h"
#include "widgets/valuewidgets.h"

#include <QAbstractItemView>
#include <QDir>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

TemperatureChartWidget* temperatureChartWidget = nullptr;

TemperatureChartWidget* temperatureChartWidgetInstance()
{
    // The constructor has already set the pointer when new returns, so this assignment stores the
    // same value again.
    if (!temperatureChartWidget) temperatureChartWidget = new TemperatureChartWidget(nullptr);
    return temperatureChartWidget;
}

int temperatureSpanSeconds(int index)
{
    // The order must match the entries put into spanBox. Index 2 gives 7200; index 5, the last
    // entry, and -1 from a box without a choice both fall through to 86400.
    static const int spans[] = {1800, 3600, 7200, 14400, 28800};
    return index >= 0 && index < 5 ? spans[index] : 86400;
}

namespace {
QString text(int row) { return statsText(row); }
QFont pageFont() { return statsFont(0, 30); }

ComboBox* selector(QWidget* parent, const QStringList& items)
{
    auto* box = new ComboBox(parent);
    box->setFixedSize(200, 50);
    box->setFont(pageFont());
    for (const QString& item : items) box->addItem(item);
    setComboItemHeight(box, 50);
    box->view()->setFont(pageFont());
    return box;
}

QStringList numbered(int row, int count)
{
    QStringList items;
    // Labels count from 1 while the box index counts from 0: the pass labelled 3 has index 2 and
    // selects the series "D2_T...".
    for (int i = 1; i <= count; ++i) items << text(row).arg(i);
    return items;
}
} // namespace

TemperatureChartWidget::TemperatureChartWidget(QWidget* parent) : QWidget(parent)
{
    // Charts made below read the window length from here while the page is being built.
    if (!temperatureChartWidget) temperatureChartWidget = this;
    setObjectName(QStringLiteral("TemperatureChartWidget"));
    // One count serves both the camera selector and the chart loop below, so that entry i always
    // has its chart at stack page i.
    const int cameras = std::clamp(stationPort().cameraCount(), 0, 8);
    cameraBox = selector(this, numbered(586, cameras));
    passBox = selector(this, numbered(591, std::clamp(passCount, 0, 8)));
    roiBox = selector(this, numbered(592, 10));
    spanBox = selector(this, QStringList{text(593), text(594).arg(1), text(594).arg(2), text(594).arg(4),
                                         text(594).arg(8), text(595).arg(1)});
    auto* exitButton = new QPushButton(text(348), this);
    exitButton->setFixedSize(200, 50);
    exitButton->setFont(pageFont());
    connect(exitButton, &QPushButton::clicked, this, &QWidget::hide);

    // The page covers the screen, laid out for 1920 x 1080: on a smaller screen the selectors
    // and the chart give way so that Exit and the whole chart stay on it.
    if (gShowW > 0 && gShowH > 0) setGeometry(0, 0, gShowW, gShowH);
    setAutoFillBackground(true);
    // Takes off the two 4-pixel margins and 6 for each of the four gaps, then shares the rest
    // among five widgets: a width of 800 gives (800 - 32) / 5 = 153, while 1920 stays at the limit
    // of 200.
    const int selectorW = gShowW > 0 ? std::min(200, (gShowW - 8 - 4 * 6) / 5) : 200;
    for (QWidget* w : std::initializer_list<QWidget*>{cameraBox, passBox, roiBox, spanBox, exitButton})
        w->setFixedSize(selectorW, 50);
    chartStack = new QStackedWidget(this);
    // 250 is the width of the day list and 50 the height of the selector row, so these numbers
    // must change together with those. A 1920 x 1080 screen leaves 1656 x 1016 and gets the full
    // 1650 x 1000; 1280 x 800 gets 1016 x 736.
    chartStack->setFixedSize(gShowW > 0 ? std::min(1650, gShowW - 8 - 250 - 6) : 1650,
                             gShowH > 0 ? std::min(1000, gShowH - 8 - 50 - 6) : 1000);
    for (int c = 0; c < cameras; ++c) {
        auto* chart = new Chart(c);
        // The page's own caption in the interface language.
        chart->setTitle(text(579));
        chart->legend()->hide();
        chart->setAnimationOptions(QtCharts::QChart::AllAnimations);
        auto* view = new ChartView(chart, chartStack);
        view->setRenderHint(QPainter::Antialiasing);
        chartStack->addWidget(view);
        // Appended in step with the stack pages: refreshChart() uses the stack's index to find the
        // chart here.
        charts.append(chart);
    }
    dayList = new QListWidget(this);
    dayList->setFixedWidth(250);
    dayList->setFont(pageFont());
    dayList->setAlternatingRowColors(true);

    auto* page = new QVBoxLayout(this);
    auto* selectors = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{cameraBox, passBox, roiBox, spanBox, exitButton})
        selectors->addWidget(w);
    auto* body = new QHBoxLayout;
    body->addWidget(dayList);
    body->addWidget(chartStack);
    // Narrow margins: the day list and the chart together fill a 1920-pixel screen.
    page->setContentsMargins(4, 4, 4, 4);
    page->addLayout(selectors);
    page->addLayout(body);

    // The handlers are connected after the boxes are filled and the stack is built, because the
    // first addItem() moves a box from -1 to 0 and would already call them.
    connect(cameraBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int i) {
        currentCamera = i;
        chartStack->setCurrentIndex(i);
        refreshChart();
    });
    connect(passBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int i) {
        currentPass = i;
        refreshChart();
    });
    connect(roiBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int i) {
        currentRoi = i;
        refreshChart();
    });
    connect(spanBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int i) {
        spanSeconds = temperatureSpanSeconds(i);
        // Row 0 is today. An archived day is not redrawn for a new window length, but the length
        // is kept in spanSeconds.
        if (dayList->currentRow() == 0) refreshChart();
    });
    connect(dayList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        temperatureStoreInstance()->UpdateRecord(item);
        refreshChart();
    });
}

TemperatureChartWidget::~TemperatureChartWidget()
{
    // Only the page the global points to clears it; destroying another page leaves the shared one
    // reachable.
    if (temperatureChartWidget == this) temperatureChartWidget = nullptr;
}

void TemperatureChartWidget::refreshChart()
{
    const int page = chartStack->currentIndex();
    // With no cameras the stack is empty and its index is -1, so there is nothing to draw on.
    if (page < 0 || page >= charts.size()) return;
    charts.at(page)->showSeries(QStringLiteral("D%1_T%2").arg(currentPass).arg(currentRoi));
}

void TemperatureChartWidget::refreshDays()
{
    TemperatureChartData* store = temperatureStoreInstance();
    dayList->clear();
    // Today must be the first entry: the code below and the window selector both take row 0 for
    // it.
    dayList->addItem(store->todayText);
    dayList->addItems(archivedDays(store->archiveDir.path()));
    dayList->setCurrentRow(0);
    // setCurrentRow() does not emit itemClicked, so the store has to be told here that today is
    // chosen.
    store->UpdateRecord(dayList->item(0));
}

void TemperatureChartWidget::showEvent(QShowEvent* e)
{
    // Comes before refreshChart() so that the store has switched to today when the chart is drawn.
    refreshDays();
    // An empty box reports -1; raising it to 0 keeps the series name well formed.
    currentCamera = std::max(cameraBox->currentIndex(), 0);
    currentPass = std::max(passBox->currentIndex(), 0);
    currentRoi = std::max(roiBox->currentIndex(), 0);
    chartStack->setCurrentIndex(currentCamera);
    refreshChart();
    QWidget::showEvent(e);
}

void TemperatureChartWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (uiPixmaps.background) painter.drawPixmap(rect(), *uiPixmaps.background);
}

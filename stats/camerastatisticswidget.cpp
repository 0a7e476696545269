/*
 * Builds the statistics pages and the tabs that hold one page per pass. A page creates its labels
 * and two histograms once and afterwards only changes their contents: refresh() reads sums and
 * hourly slices from the shared statistics store and is run by the constructor, by the show event
 * and by the tab widget for its current page. Periods are numbered 0 for the morning shift, 1 for
 * the night shift and 2 for the whole day. Without a store the sums are 0 and the slices empty, so
 * a page can still be built and shown.
 */
#include "stats/camerastatisticswidget.h"

#include "app/systemparams.h"
#include "platform/tavv.h"
#include "stats/histogram.h"
#include "stats/statisticsstore.h"
#include "stats/statstext.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>

namespace {

QString text(int row) { return statsText(row); }
QFont pageFont() { return statsFont(10); }

QLabel* captionLabel(int row, QWidget* parent)
{
    auto* l = new QLabel(text(row), parent);
    l->setFont(pageFont());
    l->setFixedSize(150, 50);
    return l;
}

// A negative row makes an empty label, used for the numbers that refresh() fills in; other rows
// take their text from the table. The fixed size keeps the columns from shifting as numbers grow.
QLabel* rowLabel(int row, QWidget* parent, const char* style = nullptr)
{
    auto* l = new QLabel(row >= 0 ? text(row) : QString(), parent);
    l->setFont(pageFont());
    l->setFixedSize(120, 40);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (style) l->setStyleSheet(QLatin1String(style));
    return l;
}

// The layout is returned without a parent; the grid takes ownership when it is added there.
QVBoxLayout* column(std::initializer_list<QWidget*> widgets)
{
    auto* box = new QVBoxLayout;
    box->setSpacing(5);
    for (QWidget* w : widgets) box->addWidget(w);
    return box;
}

int shown(int period, bool ok, int camera, int pass)
{
    return statisticsStore ? statisticsStore->sum(period, ok, camera, pass) : 0;
}

QList<int> slice(int period, bool ok, int camera, int pass)
{
    return statisticsStore ? statisticsStore->hourSlice(period, ok, camera, pass) : QList<int>();
}

// Twelve hour captions starting at `first`, wrapping at midnight: 8 gives 8 to 19, and 20 gives 20
// to 23 followed by 0 to 7.
QList<int> hours(int first)
{
    QList<int> h;
    for (int i = 0; i < 12; ++i) h.append((first + i) % 24);
    return h;
}

} // namespace

QString ngRateText(int ok, int ng)
{
    // A day without results has no rate; 0 % tells the operator the same without "nan".
    const double rate = ok + ng == 0 ? 0.0 : double(ng) * 100 / double(ok + ng);
    // Four significant digits, not four decimals: 6 OK and 1 NG give 14.29%, and 0 OK with 5 NG
    // give 100%.
    return QString::number(rate, 'g', 4) + QStringLiteral("%");
}

// The labels and histograms must all exist before the closing refresh(), which writes to them
// without null checks. Their parent is this page, so Qt deletes them with it.
CameraStatisticsWidget::CameraStatisticsWidget(int cameraIndex, int passIndex, QWidget* parent)
    : QWidget(parent), pass(passIndex), camera(cameraIndex)
{
    const char* green = "color:green;";
    const char* red = "color:red;";
    morningOkLabel = rowLabel(-1, this, green);
    morningNgLabel = rowLabel(-1, this, red);
    nightOkLabel = rowLabel(-1, this, green);
    nightNgLabel = rowLabel(-1, this, red);
    totalLabel = rowLabel(-1, this, green);
    ngTotalLabel = rowLabel(-1, this, red);
    ngRateLabel = rowLabel(-1, this, red);

    QLabel* morningCaption = captionLabel(545, this);
    QLabel* nightCaption = captionLabel(546, this);
    QVBoxLayout* morning = column({morningCaption, rowLabel(542, this), morningOkLabel, rowLabel(543, this), morningNgLabel});
    morningHistogram = new Histogram(this, hours(8), slice(0, true, camera, pass), slice(0, false, camera, pass));
    QVBoxLayout* night = column({nightCaption, rowLabel(542, this), nightOkLabel, rowLabel(543, this), nightNgLabel});
    nightHistogram = new Histogram(this, hours(20), slice(1, true, camera, pass), slice(1, false, camera, pass));
    QVBoxLayout* total = column({captionLabel(587, this), rowLabel(547, this), totalLabel, rowLabel(543, this),
                                 ngTotalLabel, rowLabel(588, this), ngRateLabel});
    // Each shift's totals name its own histogram: they stand beside it.
    morningCaption->setProperty("captionOf", QVariant::fromValue<QObject*>(morningHistogram));
    nightCaption->setProperty("captionOf", QVariant::fromValue<QObject*>(nightHistogram));

    // Each shift's column stands beside its histogram, the day's totals right of both, and the two
    // histograms share the height. (Three columns one above the other left of two histograms one
    // above the other put the night's totals beside the morning's chart and the day's beside the
    // night's.)
    auto* grid = new QGridLayout(this);
    grid->addLayout(morning, 0, 0, Qt::AlignTop);
    grid->addWidget(morningHistogram, 0, 1);
    grid->addLayout(night, 1, 0, Qt::AlignTop);
    grid->addWidget(nightHistogram, 1, 1);
    // Spans both rows of column 2, so the day's totals belong to neither shift's row.
    grid->addLayout(total, 0, 2, 2, 1, Qt::AlignTop);
    // Only the histogram column stretches; extra width goes to the charts.
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(1);
    const bool large = gShowW >= 1920 && gShowH >= 1080;
    grid->setContentsMargins(large ? 30 : 10, 10, large ? 30 : 10, 10);
    refresh();
}

void CameraStatisticsWidget::refresh()
{
    morningOkLabel->setText(QStringLiteral("%1").arg(shown(0, true, camera, pass)));
    morningNgLabel->setText(QStringLiteral("%1").arg(shown(0, false, camera, pass)));
    nightOkLabel->setText(QStringLiteral("%1").arg(shown(1, true, camera, pass)));
    nightNgLabel->setText(QStringLiteral("%1").arg(shown(1, false, camera, pass)));
    const int okDay = shown(2, true, camera, pass);
    const int ngDay = shown(2, false, camera, pass);
    // The total counts OK and NG together, although the label is green: 95 OK and 5 NG show 100,
    // then 5 and 5%.
    totalLabel->setText(QStringLiteral("%1").arg(okDay + ngDay));
    ngTotalLabel->setText(QStringLiteral("%1").arg(ngDay));
    ngRateLabel->setText(ngRateText(okDay, ngDay));
    morningHistogram->setData(slice(0, true, camera, pass), slice(0, false, camera, pass));
    nightHistogram->setData(slice(1, true, camera, pass), slice(1, false, camera, pass));
    update();
}

// A tab page gets a show event when it is switched to, so its numbers are renewed at that moment
// and hidden pages need no updates of their own.
void CameraStatisticsWidget::showEvent(QShowEvent* e)
{
    refresh();
    QWidget::showEvent(e);
}

CamereaTabWidget::CamereaTabWidget(int camera, QWidget* parent) : QTabWidget(parent)
{
    // The pass captions follow the machine kind: Prod / Mold ..., left and right sides, or 1st ...
    const int kind = systemParams ? int(systemParams->machineKind) : 0;
    // First row of the pass captions for the machine kind: 0 starts at 263, 1 and 2 at 372, the
    // others at 477. Without settings kind 0 is used.
    const int base = kind == 0 ? 263 : (kind == 1 || kind == 2) ? 372 : 477;
    // Limits the tabs to the 8 passes a page index can name.
    const int passes = std::clamp(passCount, 0, 8);
    for (int k = 0; k <= passes; ++k) {
        // Moves the all-passes page to the front: k = 0 gives index 8, which stands for all
        // passes, while k = 1 gives 0 and k = 8 gives 7.
        auto* page = new CameraStatisticsWidget(camera, (k + 8) % 9, this);
        // Appended in step with addTab(), so a tab index is also an index into passPages;
        // refreshCurrent() relies on it.
        passPages.append(page);
        addTab(page, k == 0 ? text(584) : text(base + k - 1));
    }
}

void CamereaTabWidget::refreshCurrent()
{
    const int i = currentIndex();
    // currentIndex() is -1 when there is no tab.
    if (i >= 0 && i < passPages.size()) passPages.at(i)->refresh();
}

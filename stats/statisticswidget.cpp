#include "stats/statisticswidget.h"

#include "app/languagetable.h"
#include "app/stationport.h"
#include "app/storefiles.h"
#include "app/systemutils.h"
#include "platform/shellrunner.h"
#include "platform/tavv.h"
#include "stats/camerastatisticswidget.h"
#include "stats/dayarchive.h"
#include "stats/statisticsstore.h"
#include "stats/statsclock.h"
#include "stats/statstext.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QSqlQuery>
#include <QTabWidget>
#include <QtDebug>

#include <algorithm>

StatisticsWidget* statisticsWidget = nullptr;

namespace {
const QString kArchiveFolder = QStringLiteral("./ResStatistics");
const QString kDayConnection = QStringLiteral("dbListRes");
const QString kExportFile = QStringLiteral("ResStatistics.xls");

QString text(int row) { return statsText(row); }
} // namespace

StatisticsWidget::StatisticsWidget(QWidget* parent) : QWidget(parent)
{
    // Laid out for 1920 x 1080; a smaller screen (1024 x 768) gets the screen, the tabs the room
    // left beside the day list and above Return, so that Return stays on it.
    const bool smallScreen = gShowW > 0 && gShowH > 0 && (gShowW < 1920 || gShowH < 1080);
    if (smallScreen) setGeometry(0, 0, gShowW, gShowH);
    else setGeometry(gShowW / 2 - 960, gShowH / 2 - 540, 1920, 1080);
    // Opened as a child of the main window it is no window of its own: without its own background
    // the live view's pixels would show between its pages, at any screen size.
    setAutoFillBackground(true);
    const QSize tabsSize = smallScreen ? QSize(qMin(1738, gShowW - 20 - 170 - 10), qMin(980, gShowH - 20 - 50 - 10)) : QSize(1738, 980);
    cameraTabs = new QTabWidget(this);
    cameraTabs->setFixedSize(tabsSize);
    cameraTabs->setStyleSheet(QStringLiteral("QTabBar::tab{width: 200px; height: 50px; font-size: 25px;}"));
    const int cameras = std::clamp(stationPort().cameraCount(), 0, 8);
    for (int k = 0; k <= cameras; ++k) {
        auto* tab = new CamereaTabWidget((k + 8) % 9, cameraTabs);
        // The camera tabs give their page the room left under their bar: a page as large as the
        // tabs themselves ran past their lower edge, out of sight (the night chart's axis and hours).
        tab->setStyleSheet(QStringLiteral("QTabBar::tab{width: 250px; height: 50px; font-size: 25px;}"));
        cameraTabWidgets.append(tab);
        cameraTabs->addTab(tab, k == 0 ? text(585) : text(586).arg(k));
    }

    dayList = new QListWidget(this);
    dayList->setFixedHeight(tabsSize.height());
    if (smallScreen) dayList->setFixedWidth(170);
    dayList->setFont(statsFont(10));
    // A day is chosen by a finger: its row is a finger high, not the font's 17 px.
    setListRowHeight(dayList, 48);
    connect(dayList, &QListWidget::itemClicked, this, &StatisticsWidget::UpdateRecord);

    auto* back = new ColorButton(text(58), this, 3);
    back->setFixedSize(300, 50);
    connect(back, &QPushButton::clicked, this, &StatisticsWidget::SlotConfirm);
    auto* exportButton = new ColorButton(text(326), this, 3);
    exportButton->setFixedSize(300, 50);
    connect(exportButton, &QPushButton::clicked, this, &StatisticsWidget::SlotExportData);

    auto* grid = new QGridLayout(this);
    grid->addWidget(dayList, 0, 0, 15, 1, Qt::AlignTop);
    grid->addWidget(cameraTabs, 0, 1, 15, 10, Qt::AlignTop);
    // Return in the middle under the tabs, Export at the right edge, always with room between
    // them: in two cells of one row a narrower screen laid the one over the other.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(20);
    buttons->addStretch(1);
    buttons->addWidget(back);
    buttons->addStretch(1);
    buttons->addWidget(exportButton);
    grid->addLayout(buttons, 15, 1, 1, 10);
    grid->setContentsMargins(10, 10, 10, 10);

    dayDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kDayConnection);
}

StatisticsWidget::~StatisticsWidget()
{
    dayDb.close();
    dayDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(kDayConnection);
    if (statisticsWidget == this) statisticsWidget = nullptr;
}

void StatisticsWidget::fillDayList()
{
    dayList->clear();
    dayList->addItem(statisticsStore ? statisticsStore->dayText() : QString());
    dayList->addItems(archivedDays(kArchiveFolder));
    dayList->setCurrentRow(0);
    UpdateRecord(dayList->item(0));
}

bool StatisticsWidget::showsToday() const { return dayList->currentRow() == 0; }

void StatisticsWidget::refreshIfToday()
{
    if (!showsToday()) return;
    const int i = cameraTabs->currentIndex();
    if (i >= 0 && i < cameraTabWidgets.size()) cameraTabWidgets.at(i)->refreshCurrent();
}

void StatisticsWidget::SlotConfirm() { hide(); }

void StatisticsWidget::UpdateRecord(QListWidgetItem* item)
{
    if (!statisticsStore || !item) return;
    if (dayList->currentRow() != 0) {
        dayDb.close();
        // Read only and never created: a day file that went missing is not made again, empty.
        dayDb.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        dayDb.setDatabaseName(QStringLiteral("%1//%2.db").arg(QDir(kArchiveFolder).absolutePath(), item->text()));
        if (!dayDb.isOpen() && !dayDb.open()) return;
        statisticsStore->showDay(QSqlQuery(dayDb));
    } else {
        statisticsStore->showToday();
    }
    const int i = cameraTabs->currentIndex();
    if (i >= 0 && i < cameraTabWidgets.size()) cameraTabWidgets.at(i)->refreshCurrent();
}

QString statisticsExportTable()
{
    QString table = QStringLiteral("camera\tpass\tresult");
    for (int h = 0; h < 24; ++h) table += QStringLiteral("\t%1").arg(h);
    table += QLatin1Char('\n');
    if (!statisticsStore) return table;
    for (int c = 0; c <= 8; ++c) {
        for (int p = 0; p <= 8; ++p) {
            for (bool ok : {true, false}) {
                table += QStringLiteral("C%1\tD%2\t%3").arg(c).arg(p).arg(ok ? QStringLiteral("OK") : QStringLiteral("NG"));
                for (int v : statisticsStore->hourSlice(StatisticsStore::kDay, ok, c, p)) table += QStringLiteral("\t%1").arg(v);
                table += QLatin1Char('\n');
            }
        }
    }
    return table;
}

void StatisticsWidget::SlotExportData()
{
    if (!chooseBox || !warnBox) return;  // the main window makes both before any screen
    hide();
    chooseBox->setText(text(324));
    if (chooseBox->exec() != 1) {
        show();
        return;
    }
    while (mountUsbStickByType().isEmpty()) {
        chooseBox->setText(text(320));
        if (chooseBox->exec() != 1) {
            show();
            return;
        }
    }
    // The station keeps no table file of its own: the shown day is written out for the stick.
    QString cause;
    bool exported = writeFileWhole(kExportFile, statisticsExportTable().toUtf8(), &cause);
    if (!exported) qWarning().noquote() << "statistics: export table not written:" << cause;
    const QString stamp = statsNow().toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss"));
    ShellRunner& shell = ShellRunner::instance();
    if (exported && shell.run(QStringLiteral("mv %1 /mnt/%2.xls").arg(kExportFile, stamp)) != 0) {
        qWarning().noquote() << "statistics: export table not moved to the stick";
        exported = false;
    }
    shell.run(QStringLiteral("sync"));
    shell.run(QStringLiteral("umount /mnt"));
    warnBox->setText(exported ? text(147) : statisticsExportFailedText());
    warnBox->exec();
    show();
}

QString statisticsExportFailedText()
{
    static const char* const texts[] = {"导出失败！", "Export failed!", "匯出失敗！", "エクスポート失敗！"};
    return QString::fromUtf8(texts[languageIndex >= 0 && languageIndex < 4 ? languageIndex : 0]);
}

void StatisticsWidget::showEvent(QShowEvent* e)
{
    fillDayList();
    QWidget::showEvent(e);
}

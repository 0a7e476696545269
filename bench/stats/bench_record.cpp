// One counted result on the GUI thread: the run cycle's StatisticsStore::countResult with 8
// cameras and 8 passes, which rewrites the whole day (81 rows) in ResStatistics.db. The store
// lives in $TMPDIR: on a disk the time includes the sync of each save (which other writers on the
// same disk lengthen), under TMPDIR=/dev/shm only the station's own work.
#include "app/stationport.h"
#include "tests/support/fakestationport.h"
#include "app/languagetable.h"
#include "app/systemparams.h"
#include "stats/statisticsstore.h"
#include "stats/statisticswidget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "bench_stats_record";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
        fillLanguageTable();
    }
}

void CountOneResult(benchmark::State& state)
{
    ensureApplication();
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    QFile::copy(QStringLiteral(ME_WORKDIR_TEMPLATE "/ResStatisticsNULL.db"), QStringLiteral("ResStatisticsNULL.db"));
    FakeStationPort window;  // the main window's eight cameras
    window.setCameras(8);
    passCount = 8;
    statisticsStore = new StatisticsStore;
    statisticsStore->checkNewDay();
    statisticsStore->countResult(0, 0, true);  // makes the hidden screen once, as the station does
    int n = 0;
    for (auto _ : state) {
        statisticsStore->countResult(n % 8, (n / 8) % 8, n % 5 != 0);
        ++n;
    }
    delete statisticsWidget;
    delete statisticsStore;
    statisticsStore = nullptr;
    QDir::setCurrent(previous);
}
BENCHMARK(CountOneResult)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

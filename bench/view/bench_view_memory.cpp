// Resident memory of a station's camera views: N views of 1920x1080 grey, 2 passes, 5 templates a
// pass on disk (textured mould pictures), 10 ROIs a pass, each view's engine trained, one frame
// detected per pass, both result images of every pass composed into the fail-image queue and
// written by the image writer. Counters: rss_MB = the process's resident size at the end,
// views_MB = its growth while the views were built and used, built_MB = the growth from building
// alone, peak_MB = the resident size while all result images waited in the queue. Goals: 4 views under 400 MB, 8 views
// under 700 MB. Run one size per process (--benchmark_filter=/4 or /8): freed memory stays with it.
#include "app/systemparams.h"
#include "app/stationport.h"
#include "camera/cameraregistry.h"
#include "inspection/stationhooks.h"
#include "platform/tavv.h"
#include "tests/support/fakestationport.h"
#include "tests/support/scriptedcamera.h"
#include "view/cammerwidget.h"
#include "view/failimagequeue.h"
#include "view/savefialimagethread.h"
#include "view/viewbuffers.h"
#include "view/viewglobals.h"

#include <QApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kW = 1920, kH = 1080;

long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// A mould face: blurred noise with a few bright parts, shifted a little per template.
cv::Mat mouldFace(int seed)
{
    cv::Mat noise(kH, kW, CV_8UC1);
    cv::randu(noise, 0, 255);
    cv::GaussianBlur(noise, noise, cv::Size(0, 0), 6);
    cv::normalize(noise, noise, 40, 160, cv::NORM_MINMAX);
    for (int i = 0; i < 6; ++i)
        cv::rectangle(noise, cv::Rect(200 + 250 * i + seed, 300 + 40 * (i % 3), 120, 200), cv::Scalar(220), cv::FILLED);
    return noise;
}

void writeParameters(QSqlQuery& q, int cameras)
{
    q.exec(QStringLiteral("begin"));
    for (int cam = 0; cam < cameras; ++cam) {
        q.exec(QStringLiteral("create table cammer%1(name TEXT, value TEXT)").arg(cam));
        for (int p = 0; p < 8; ++p)
            q.exec(QStringLiteral("insert into cammer%1 values('detect%2', '%3 0 0 0 0 0 0 0 0')").arg(cam).arg(p).arg(p < 2 ? 10 : 0));
        for (int p = 0; p < 2; ++p)
            for (int r = 0; r < 10; ++r) {
                // Defect ROIs (function 0) in display pixels of a 1920 x 1080 screen.
                const int x = 100 + 170 * r, y = 250 + 100 * p;
                q.exec(QStringLiteral("insert into cammer%1 values('ROI%2-%3', '3 25 100 0 1 0 0 %4 %5 %6 %7')")
                           .arg(cam).arg(p).arg(r).arg(x).arg(y).arg(x + 150).arg(y + 300));
            }
    }
    q.exec(QStringLiteral("commit"));
}

void BM_StationViews(benchmark::State& state)
{
    const int cameras = int(state.range(0));
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    for (int cam = 0; cam < cameras; ++cam)
        for (int p = 0; p < 2; ++p)
            for (int k = 0; k < 5; ++k) {
                const cv::Mat face = mouldFace(3 * k);
                saveFrameImage(viewFilePath(cam, p, QStringLiteral("template%1.bmp").arg(k)), face.data, kW, kH, false);
            }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbIn"));
        db.setDatabaseName(dir.filePath(QStringLiteral("PARAM.db")));
        db.open();
    }
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("dbIn")));
    writeParameters(query, cameras);
    stationHooks().paramQuery = [&query] { return &query; };
    FakeStationPort port;
    SystemParams params;
    params.passEnable[0] = params.passEnable[1] = 1;
    params.templateCount = 5;
    params.motionCorrection = -1;
    params.filterSize = 3;
    params.maxArea = 100;
    params.okRecordCount = params.ngRecordCount = 10;
    systemParams = &params;
    passCount = 2;
    templateMax = 5;
    colourMode = 0;
    gShowW = kW;
    gShowH = kH;
    port.setCameras(cameras);
    CameraDriverPrototypes.insert(QStringLiteral("scripted_IID"), new ScriptedCamera(QStringLiteral("scripted_IID"), {}, kW, kH));

    const cv::Mat live = mouldFace(5);
    const QByteArray frame(reinterpret_cast<const char*>(live.data), kW * kH);
    double rssMb = 0, viewsMb = 0, builtMb = 0, peakMb = 0;
    for (auto _ : state) {
        const long before = residentKb();
        std::vector<std::unique_ptr<CammerWidget>> views;
        FailImageQueue* failImageQueue = new FailImageQueue;
        for (int cam = 0; cam < cameras; ++cam) {
            CameraDeviceRecord r;
            r.pluginId = QStringLiteral("scripted_IID");
            r.setName(QByteArray("SN-") + QByteArray::number(cam));
            views.push_back(std::make_unique<CammerWidget>(nullptr, cam, r));
            failImageQueue->allocateCamera(cam, kW, kH, passCount);
            views.back()->setResultQueue(failImageQueue);
        }
        const long built = residentKb();
        for (auto& v : views) {
            auto* camera = static_cast<ScriptedCamera*>(v->camera());
            camera->queueFrame(frame);
            camera->waitPublished();
            v->grabFrame();
            for (int p = 0; p < 2; ++p) {
                port.judgePass(p);
                v->detectNewestFrame(p);
                v->SaveFailImage(p, 0);
                v->SaveFailImage(p, 1);
            }
        }
        peakMb = residentKb() / 1024.0;
        // The writer takes the images, as it does within 100 ms on the station.
        FailImageWriter writer(failImageQueue, cameras);
        writer.pause = [](int) {};
        writer.report = [](const QJsonObject&, const QString&) {};
        for (int cam = 0; cam < cameras; ++cam)
            for (int p = 0; p < 2; ++p)
                for (int s = 0; s < 2; ++s) failImageQueue->markPending(cam, p, s, ImageLimits{10, 10});
        writer.writePending();
        rssMb = residentKb() / 1024.0;
        builtMb = (built - before) / 1024.0;
        viewsMb = (residentKb() - before) / 1024.0;
        benchmark::DoNotOptimize(views.data());
        views.clear();
        delete failImageQueue;
    }
    state.counters["rss_MB"] = rssMb;
    state.counters["views_MB"] = viewsMb;
    state.counters["built_MB"] = builtMb;
    state.counters["peak_MB"] = peakMb;
    resetCameraRegistry();
    resetStationHooks();
    systemParams = nullptr;
    query = QSqlQuery();
    QSqlDatabase::database(QStringLiteral("dbIn")).close();
    QSqlDatabase::removeDatabase(QStringLiteral("dbIn"));
    QDir::setCurrent(previous);
}
BENCHMARK(BM_StationViews)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

// The application object lives in main, so it is gone before the static objects of Qt's SQL
// module are torn down; a function-static one outlived them and crashed the exit.
int main(int argc, char** argv)
{
    // As the station's main sets it.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

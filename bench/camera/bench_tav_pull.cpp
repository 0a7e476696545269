// Four Tav cameras streaming 1920x1080 NV21 pictures (3.1 MB) at their full 20 a second each,
// from bare picture servers on 127.0.0.2 ... 127.0.0.5 (port 10402: run it through
// scripts/netns-run.sh). The receiver copies every frame into its own buffer, as the back-end
// does. Counters: the station's CPU share in cores (goal: under 0.25 for all four), pictures a
// second, and page faults per picture; the servers' own threads are left out.
#include "bench/net/benchcpu.h"
#include "camera/tav/imagethread.h"
#include "camera/tav/tavcamera.h"

#include <QElapsedTimer>
#include <QThread>
#include <cstring>
#include <memory>
#include <mutex>

namespace {
struct Receiver {
    std::mutex mutex;
    std::vector<uchar> buffer;
    std::atomic<int> frames{0};
    static void callback(cv::Mat frame, void* user)
    {
        auto* r = static_cast<Receiver*>(user);
        std::lock_guard<std::mutex> lock(r->mutex);
        const size_t n = frame.total() * frame.elemSize();
        if (r->buffer.size() != n)
            r->buffer.resize(n);
        if (frame.isContinuous())
            std::memcpy(r->buffer.data(), frame.data, n);
        ++r->frames;
    }
};

void BM_FourTavCamerasAt20(benchmark::State& state)
{
    benchApp();
    const cv::Mat picture = nv21Frame();
    const char* addresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    std::vector<std::unique_ptr<RawPictureServer>> servers;
    std::vector<const RawPictureServer*> counted;
    for (const char* a : addresses) {
        servers.push_back(std::make_unique<RawPictureServer>(a, TavCamera::kPicturePort, picture));
        if (!servers.back()->listening()) {
            state.SkipWithError("cannot listen on port 10402 (run it in a network namespace)");
            return;
        }
        counted.push_back(servers.back().get());
    }
    std::vector<std::unique_ptr<TavCamera>> cams;
    std::vector<std::unique_ptr<Receiver>> receivers;
    for (const char* a : addresses) {
        TavDeviceEntry e;
        e.setIpAddress(a);
        cams.push_back(std::make_unique<TavCamera>(e));  // no control port: only the pictures
        receivers.push_back(std::make_unique<Receiver>());
        cams.back()->setFrameCallback(&Receiver::callback, receivers.back().get());
        cams.back()->startPlay();
    }
    QThread::msleep(500);  // connections up, first pictures in
    for (auto _ : state) {
        int before = 0;
        for (auto& r : receivers)
            before += r->frames;
        StationCost cost(counted);
        QElapsedTimer wall;
        wall.start();
        QThread::msleep(3000);
        int pictures = -before;
        for (auto& r : receivers)
            pictures += r->frames;
        const double seconds = wall.nsecsElapsed() / 1e9;
        cost.report(state, pictures, seconds);
        state.counters["pictures_per_s"] = pictures / seconds;
    }
    for (auto& c : cams)
        c->imageThread()->stopAndWait();
}
BENCHMARK(BM_FourTavCamerasAt20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
}  // namespace

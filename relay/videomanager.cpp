#include "relay/videomanager.h"

#include "relay/monotonic.h"
#include "relay/muxthread.h"

#include <QDebug>
#include <algorithm>
#include <chrono>
#include <sys/ipc.h>
#include <sys/shm.h>

VideoManager* VideoManager::__instance = nullptr;

namespace {
void* const kShmatFailed = reinterpret_cast<void*>(-1);
}

bool VideoManager::validAnnouncement(const VideoMemInfo& m)
{
    // Keys agree with the station's only for cameras 0..9.
    if (m.cameraid < 0 || m.cameraid > 9) return false;
    if (m.width <= 0 || m.height <= 0 || m.width % 2 || m.height % 2 || m.width > 16384 || m.height > 16384)
        return false;
    return static_cast<qint64>(m.size) == static_cast<qint64>(m.width) * m.height * 3 / 2;
}

VideoManager::VideoManager(SinkMaker makeSink, bool startPump)
{
    __instance = this;
    const QList<VideoMemInfo> infos = Configuration::instance()->memoryInfos;
    // What could be attached, one per camera: a repeated announcement of a camera refreshes its
    // entry (the newest that attaches wins) rather than starting a second encoder on the same frame.
    struct Attached {
        VideoMemInfo info;
        void* address;
        std::unique_ptr<CNT_Semaphore> semaphore;
    };
    std::vector<Attached> attached;
    for (const VideoMemInfo& m : infos) {
        // The reader trusts nothing it was told: a wrong size would make it read past the segment.
        if (!validAnnouncement(m)) {
            qWarning() << "video memory of camera" << m.cameraid << "refused: size" << m.size << "for" << m.width
                       << "x" << m.height;
            continue;
        }
        // Only an existing segment: asking with the create flag would leave an empty segment of the
        // announced size behind whenever the announcement is stale.
        const int id = shmget(sharedFrameSegmentKey(m.cameraid), 0, 0);
        if (id == -1 || id != m.shmid) {
            qWarning() << "video memory of camera" << m.cameraid << "not found under its key, or not the announced one";
            continue;
        }
        struct shmid_ds ds;
        if (shmctl(id, IPC_STAT, &ds) != 0 || ds.shm_segsz < static_cast<size_t>(m.size)) {
            qWarning() << "video memory of camera" << m.cameraid << "is smaller than announced";
            continue;
        }
        auto sem = std::make_unique<CNT_Semaphore>(sharedFrameSemaphoreKey(m.cameraid), CNT_Semaphore::RelaySide);
        const int semid = sem->get_sem();
        if (semid == -1 || semid != m.semid) {
            qWarning() << "frame semaphore of camera" << m.cameraid << "not found under its key, or not the announced one";
            continue;
        }
        void* address = shmat(id, nullptr, 0);
        if (address == kShmatFailed) continue;
        auto same = std::find_if(attached.begin(), attached.end(),
                                 [&](const Attached& a) { return a.info.cameraid == m.cameraid; });
        if (same != attached.end()) {
            qWarning() << "video memory of camera" << m.cameraid << "announced again: the newer announcement is used";
            shmdt(same->address);
            same->info = m;
            same->address = address;
            same->semaphore = std::move(sem);
            continue;
        }
        attached.push_back(Attached{m, address, std::move(sem)});
    }
    for (Attached& a : attached) {
        VideoChannel ch;
        ch.cameraid = a.info.cameraid;
        ch.address = a.address;
        ch.size = a.info.size;
        ch.semaphore = std::move(a.semaphore);
        if (makeSink) {
            ch.sink = makeSink(ch, a.info);
        } else {
            MuxThread* mux = CreateMux(a.info.cameraid, a.info.width, a.info.height, 1000000, 20);
            ch.mux.reset(mux);
            ch.sink = mux->mux();
        }
        channels.push_back(std::move(ch));
    }
    if (startPump && !channels.empty()) pumpThread = std::thread([this] { work_memory2queue(); });
}

VideoManager::~VideoManager()
{
    stopPump();
    for (VideoChannel& ch : channels)
        if (ch.mux) ch.mux->stop();
    for (auto& t : encoderThreads)
        if (t.joinable()) t.join();
}

MuxThread* VideoManager::CreateMux(int c, int width, int height, int bitrate, int fps)
{
    Configuration* conf = Configuration::instance();
    const QByteArray camText = QByteArray::number(c + 1);
    const QByteArray name = conf->name.toLatin1();
    const QByteArray host = conf->host.toLatin1();
    auto* mux = new MuxThread(camText.constData(), name.constData(), host.constData(), conf->port.toInt(), width, height,
                              bitrate, fps, conf);
    mux->stream();
    encoderThreads.emplace_back([mux] { mux->run(); });
    return mux;
}

void VideoManager::StartWork()
{
    // The pump and the encoders already run on their own threads. Their handles are kept rather
    // than detached, so that a manager that is destroyed can stop and join them instead of
    // freeing the channels under them; the relay itself never destroys it.
}

int VideoManager::semaphoreWaitMs = 500;
int VideoManager::semaphoreLogMs = 5000;


void VideoManager::pumpOnce(int64_t nowMs)
{
    for (VideoChannel& ch : channels) {
        if (!ch.sink) continue;
        if (ch.semaphore->P_semFor(semaphoreWaitMs) != 0) {
            // The station holds the frame, or died holding it (its side carries no undo): say so
            // once, and keep trying; a station that starts again sets the semaphore free.
            const int64_t now = monotonicMs();
            if (ch.blockedSinceMs == 0) ch.blockedSinceMs = now;
            if (!ch.blockLogged && now - ch.blockedSinceMs >= semaphoreLogMs) {
                qWarning().noquote() << QStringLiteral("frame semaphore of camera %1 not free for %2 ms: no frames read")
                                            .arg(ch.cameraid)
                                            .arg(now - ch.blockedSinceMs);
                ch.blockLogged = true;
            }
            continue;
        }
        if (ch.blockLogged)
            qWarning().noquote() << QStringLiteral("frame semaphore of camera %1 free again after %2 ms")
                                        .arg(ch.cameraid)
                                        .arg(monotonicMs() - ch.blockedSinceMs);
        ch.blockedSinceMs = 0;
        ch.blockLogged = false;
        ch.sink->PostImgBuffer(static_cast<const char*>(ch.address), ch.size, nowMs, PixelI420);
        ch.semaphore->V_sem();
    }
}

void VideoManager::work_memory2queue()
{
    // One read per slot of the encoders' 50 ms grid (slots are centred on multiples of 50 ms), just
    // after the slot begins: every slot gets the frame current at its start, and the pump sleeps
    // in between instead of reading the segment a thousand times a second.
    constexpr int64_t kSlotMs = 50;
    while (running.load()) {
        const int64_t now = monotonicMs();
        pumpOnce(now);
        const int64_t next = ((now + kSlotMs / 2) / kSlotMs + 1) * kSlotMs - kSlotMs / 2 + 1;
        const int64_t wait = next - monotonicMs();
        if (wait <= 0) continue;
        std::unique_lock<std::mutex> lock(pumpMutex);
        pumpWake.wait_for(lock, std::chrono::milliseconds(wait), [this] { return !running.load(); });
    }
}

void VideoManager::stopPump()
{
    {
        std::lock_guard<std::mutex> lock(pumpMutex);
        running = false;
    }
    pumpWake.notify_all();
    if (pumpThread.joinable()) pumpThread.join();
}

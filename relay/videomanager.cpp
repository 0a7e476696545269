#include "relay/videomanager.h"

#include "relay/muxthread.h"

#include <QDateTime>
#include <QDebug>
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
    for (const VideoMemInfo& m : infos) {
        // The reader trusts nothing it was told: a wrong size would make it read past the segment.
        if (!validAnnouncement(m)) {
            qWarning() << "video memory of camera" << m.cameraid << "refused: size" << m.size << "for" << m.width
                       << "x" << m.height;
            continue;
        }
        const int id = shmget(sharedFrameSegmentKey(m.cameraid), static_cast<size_t>(m.size), IPC_CREAT | 0666);
        if (id == -1 || id != m.shmid) continue;
        struct shmid_ds ds;
        if (shmctl(id, IPC_STAT, &ds) != 0 || ds.shm_segsz < static_cast<size_t>(m.size)) {
            qWarning() << "video memory of camera" << m.cameraid << "is smaller than announced";
            continue;
        }
        void* address = shmat(id, nullptr, 0);
        if (address == kShmatFailed) continue;
        auto sem = std::make_unique<CNT_Semaphore>(sharedFrameSemaphoreKey(m.cameraid), CNT_Semaphore::RelaySide);
        const int semid = sem->get_sem();
        if (semid == -1 || semid != m.semid) continue;  // the segment stays attached, as the station's does

        VideoChannel ch;
        ch.cameraid = m.cameraid;
        ch.address = address;
        ch.size = m.size;
        ch.semaphore = std::move(sem);
        if (makeSink) {
            ch.sink = makeSink(ch, m);
        } else {
            MuxThread* mux = CreateMux(m.cameraid, m.width, m.height, 1000000, 20);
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

void VideoManager::pumpOnce(int64_t nowMs)
{
    for (VideoChannel& ch : channels) {
        if (!ch.sink || ch.semaphore->P_sem() != 0) continue;
        ch.sink->PostImgBuffer(static_cast<const char*>(ch.address), ch.size, nowMs, PixelI420);
        ch.semaphore->V_sem();
    }
}

void VideoManager::work_memory2queue()
{
    while (running.load()) {
        pumpOnce(QDateTime::currentMSecsSinceEpoch());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void VideoManager::stopPump()
{
    running = false;
    if (pumpThread.joinable()) pumpThread.join();
}

#pragma once
// The relay's frame source: attaches the shared-memory frames the agent announced, checks that
// they are the station's (ids and sizes), starts one encoder per camera, and pumps every camera's
// current frame into its encoder under the frame semaphore.
#include "relay/cnt_semaphore.h"
#include "relay/configuration.h"
#include "relay/framesink.h"

#include <QList>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class MuxThread;

struct VideoChannel {
    int cameraid = 0;
    void* address = nullptr;
    int size = 0;
    std::unique_ptr<CNT_Semaphore> semaphore;
    std::unique_ptr<MuxThread> mux;
    FrameSink* sink = nullptr;  // where the pump posts: the encoder's muxer, or a test's sink
    int64_t blockedSinceMs = 0; // steady ms since the frame semaphore has not been had; 0 = free
    bool blockLogged = false;
};

class VideoManager {
public:
    // Makes the frame sink of one attached camera; the default makes and starts its encoder.
    using SinkMaker = std::function<FrameSink*(VideoChannel& channel, const VideoMemInfo& info)>;

    // Attaches every valid announced frame and makes its sink; starts the pump when any attached.
    explicit VideoManager(SinkMaker makeSink = {}, bool startPump = true);
    // Stops the pump and the encoders and waits for them.
    ~VideoManager();

    static VideoManager* __instance;

    // Creates and starts the encoder of one camera (camera text c + 1).
    MuxThread* CreateMux(int c, int width, int height, int bitrate, int fps);
    // Lets the pump and the encoders run on their own (they already do; see the definition).
    void StartWork();
    // The pump loop: pumpOnce once per 50 ms slot of the encoders' frame grid, while running.
    void work_memory2queue();
    // One pass over all channels at time `nowMs`: each frame posted under its semaphore.
    void pumpOnce(int64_t nowMs);
    void stopPump();

    // Whether an announced frame is acceptable before anything is attached.
    static bool validAnnouncement(const VideoMemInfo& info);

    // How long one pass waits for a frame semaphore, and after how long a semaphore that is never
    // free is logged (the station may have died inside its write).
    static int semaphoreWaitMs;
    static int semaphoreLogMs;

    const std::vector<VideoChannel>& channelList() const { return channels; }

private:
    std::vector<VideoChannel> channels;
    std::thread pumpThread;
    std::atomic<bool> running{true};
    std::mutex pumpMutex;
    std::condition_variable pumpWake;
    std::vector<std::thread> encoderThreads;
};

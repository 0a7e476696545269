#pragma once
// The stream thread of one camera: drives its muxer's push machine for as long as it runs.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "relay/cmux.h"

class AgentLink;

class MuxThread {
public:
    MuxThread();
    // camText: camera id plus one, as text. The push address comes from `agent`.
    MuxThread(const char* camText, const char* name, const char* host, int port, int width, int height,
              int bitrate, int fps, AgentLink* agent);
    ~MuxThread();

    // The thread body; returns once stop() has been called.
    void run();
    void stream();
    void pause();
    void stop();

    // Where the frame reader posts frames; null for the default-constructed thread.
    CMux* mux() { return muxer_.get(); }

private:
    // Sleeps up to `ms`, waking at once when stop() is called or a frame is posted.
    void waitFor(int ms);
    void wake();

    std::atomic<bool> stop_{false};
    std::unique_ptr<CMux> muxer_;
    std::atomic<bool> pause_{true};
    bool posted_ = false; // a frame came since the last wait (under waitMutex_)
    std::mutex waitMutex_;
    std::condition_variable wake_;
};

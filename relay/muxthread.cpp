#include "relay/muxthread.h"

#include <chrono>

MuxThread::MuxThread() = default;

MuxThread::MuxThread(const char* camText, const char* name, const char* host, int port, int width, int height,
                     int bitrate, int fps, AgentLink* agent)
    : muxer_(std::make_unique<CMux>())
{
    muxer_->SetAgentLink(agent);
    // The stream thread sleeps while there is nothing to encode; a posted frame wakes it.
    muxer_->SetWake([this] { wake(); });
    // A muxer that could not be set up stays idle (Start leaves it so) and refuses frames.
    muxer_->Initialize(width, height, bitrate, fps, host, port, name, camText);
    muxer_->Start();
}

MuxThread::~MuxThread() = default;

void MuxThread::run()
{
    if (!muxer_)
        return;
    while (!stop_) {
        if (pause_) {
            waitFor(1);
            continue;
        }
        int r = muxer_->OnTimer();
        if (r == -1)
            break;
        if (r > 0)
            waitFor(r);
    }
    // Ended for good: the link goes and the queued frames are freed.
    muxer_->Stop();
}

void MuxThread::stream()
{
    pause_ = false;
}

void MuxThread::pause()
{
    pause_ = true;
}

void MuxThread::stop()
{
    pause_ = false;
    {
        std::lock_guard<std::mutex> lock(waitMutex_);
        stop_ = true;
    }
    wake_.notify_all();
}

void MuxThread::wake()
{
    {
        std::lock_guard<std::mutex> lock(waitMutex_);
        posted_ = true;
    }
    wake_.notify_all();
}

void MuxThread::waitFor(int ms)
{
    std::unique_lock<std::mutex> lock(waitMutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load() || posted_; });
    posted_ = false;
}

#pragma once
// One camera's encoder, MPEG-TS muxer and push connection. The frame reader posts frames from its
// thread (PostImgBuffer); everything else runs on the muxer's own stream thread, which calls
// OnTimer again and again and sleeps the wait it returns.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "relay/episodelog.h"
#include "relay/framesink.h"

class AgentLink;
struct SwsContext;
struct SwrContext;

// One track of the output.
struct OutputStream {
    AVStream* st = nullptr;
    AVCodecContext* enc = nullptr;
    int64_t next_pts = 0;
    int samples_count = 0;
    AVFrame* frame = nullptr;     // the encoder's own picture, for the converting pixel types
    AVFrame* tmp_frame = nullptr; // only when the encoder does not take YUV420P
    float t = 0, tincr = 0, tincr2 = 0;
    SwsContext* sws_ctx = nullptr;
    SwrContext* swr_ctx = nullptr;
};

// One queued frame: a private copy, released once it is encoded or dropped.
struct ImgBufferEntry {
    int64_t seq = 0;
    char type = PixelI420;
    AVBufferRef* data = nullptr;
    int size = 0;
    int64_t slot = 0; // presentation time in 1/fps units
};

class CMux : public FrameSink {
public:
    // Push states.
    enum { StateIdle = 0, StateGetAddress, StateConnect, StateWaitConnect, StateRequest, StateStream,
           StateClose };
    static constexpr int kIoBufferSize = 1048576;
    static constexpr int kSendBufferSize = 4194304;
    static constexpr int kMaxQueued = 51;
    // While streaming, frames queued for the encoder (the one it is encoding included) beyond
    // which a new frame is refused before it is copied.
    static constexpr int kEncoderBehind = 2;
    static constexpr int kPushPathSize = 512;
    // Stream waiting to leave (in the send buffer and the socket) older than this makes the muxer
    // drop whole frames up to the next key frame; it goes on once the backlog is under half of it.
    static constexpr int kBacklogMs = 2000;
    // After a failed address request, connect or link: 1 s, doubling up to 10 s, before the next
    // address request. A link that carried the stream for kGoodLinkMs starts the count again.
    static constexpr int kBackoffFirstMs = 1000;
    static constexpr int kBackoffMaxMs = 10000;
    static constexpr int kGoodLinkMs = 10000;
    static constexpr int kTsPacket = 188;
    // The H.264 encoder's settings, in one place so that whoever must encode the same way (the
    // benchmark against the ffmpeg command line) takes them from here. x264's own options come as
    // name, value pairs ending in a null name; the VBV buffer is half a second of the bit rate.
    static constexpr int kGopSize = 12;
    static constexpr int kMaxBFrames = 2;
    static constexpr int kEncoderThreads = 1;
    static const char* const kX264Options[];
    static const char* const kMuxerOptions[];  // the mpegts muxer's, likewise

    CMux();
    ~CMux() override;
    CMux(const CMux&) = delete;
    CMux& operator=(const CMux&) = delete;

    // 0 when ready, 1 when the format or I/O context cannot be made.
    int Initialize(int width, int height, int bitrate, int fps, const char* host, int port,
                   const char* name, const char* camText);
    // Where the push address comes from; must be set before Start.
    void SetAgentLink(AgentLink* agent) { agent_ = agent; }
    // Wall-clock milliseconds come from here (tests drive a fake clock).
    void SetClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }
    // Called after a frame was queued (from the posting thread): wakes the stream thread.
    void SetWake(std::function<void()> wake) { wake_ = std::move(wake); }

    int PostImgBuffer(const char* data, int size, int64_t ms, char type) override;
    int OnMux();
    int WriteHeader();
    static int MuxOutProc(void* opaque, uint8_t* buf, int len);
    int OnMuxOutProc(uint8_t* buf, int len);
    int Flush();
    int WriteTailer();
    void Release();

    // Push machine.
    void Start();
    // Ends the push for good: closes the link, frees the queue and refuses further frames.
    void Stop();
    int OnTimer();
    bool GetCdn();
    int Connect();
    static int SocketGetConnectState(int fd, int timeoutMs);
    int OnRequest();
    static int Send(int fd, const char* data, int len, int* sent);
    int OnSend(const char* data, int len);
    int64_t GetMs() const;

    // What tests and the benchmark look at.
    int pushState() const { return state_; }
    int queued() const { return static_cast<int>(queueCount_.load()); }
    int pendingBytes() const { return pending_; }
    int64_t lastSendMs() const { return lastSend_; }
    int64_t framesAccepted() const { return frameCounter_; }
    bool ready() const { return ready_; }
    int64_t framesDropped() const { return dropped_; }
    // How far behind the stream is, in ms: how long the bytes waiting to leave this host (plus a
    // frame of frameBytes about to join them) take at the pace the link has been draining, and at
    // least the age of the oldest frame still waiting. 0 when nothing waits.
    int64_t backlogMs(int64_t now, int frameBytes = 0);

    static int MONO82YUV(const char* src, int width, int height, AVFrame* dst);
    static int RGB2YUV(const char* src, int width, int height, AVFrame* dst);
    static int YUV420SP2YUV420P(const char* src, int width, int height, AVFrame* dst);

private:
    int AddStream(OutputStream* ost, AVFormatContext* oc, const AVCodec** codec, AVCodecID id);
    int OpenVideo(AVFormatContext* oc, const AVCodec* codec, OutputStream* ost, AVDictionary* opt);
    int OpenAudio(AVFormatContext* oc, const AVCodec* codec, OutputStream* ost, AVDictionary* opt);
    static AVFrame* AllocPicture(AVPixelFormat pixFmt, int width, int height);
    static AVFrame* AllocAudioFrame(AVSampleFormat sampleFmt, uint64_t layout, int rate, int samples);
    int WriteFrame(AVFormatContext* oc, const AVRational* timeBase, AVStream* st, AVPacket* pkt);
    void LogPacket(const AVPacket*) {}
    // Takes every packet the encoder has ready and writes it; 0, or 1 on an encoder error.
    int ReceivePackets(OutputStream* ost);
    int DrainEncoder(OutputStream* ost);
    int WriteVideoFrame(bool flush);
    int WriteAudioFrame(bool flush);
    void CloseStream(AVFormatContext* oc, OutputStream* ost);
    int FrameBytes(char type) const;
    void ClearQueue();
    void CloseSocket();
    int StreamTick(int64_t now);
    // Whether the packet about to be written goes on the link, given the backlog.
    bool KeepPacket(bool key, int bytes);
    // Puts bytes the socket did not take behind the pending ones, whole TS packets only.
    void Keep(const char* data, int len);
    void NextBackoff(int64_t now);
    void ResetLink();

    OutputStream video_;
    OutputStream audio_;
    const AVOutputFormat* fmt_ = nullptr;
    AVFormatContext* oc_ = nullptr;
    const AVCodec* audioCodec_ = nullptr;
    const AVCodec* videoCodec_ = nullptr;
    AVDictionary* opt_ = nullptr;
    uint8_t* ioBuffer_ = nullptr;
    int ioBufferSize_ = 0;
    AVIOContext* ioCtx_ = nullptr;
    AVFrame* view_ = nullptr;   // points an I420 entry's bytes at the encoder without a copy
    AVPacket* packet_ = nullptr;
    bool haveVideo_ = false, haveAudio_ = false, encodeVideo_ = false, encodeAudio_ = false;
    bool headerWritten_ = false;
    bool headerOk_ = false;      // the header call succeeded, so packets may be written
    bool ready_ = false;         // Initialize made the contexts and the video encoder opened
    std::atomic<bool> accepting_{true};
    int width_ = 0, height_ = 0, bitrate_ = 0, fps_ = 0;
    int audioSampleRate_ = 0, audioBitrate_ = 0;

    std::deque<ImgBufferEntry> queue_;
    std::atomic<uint64_t> queueCount_{0};
    std::mutex queueMutex_;
    // The frame copies come from buffers used before, whose pages are already mapped: a fresh 3 MB
    // allocation per frame cost a page fault per 4 kB and the kernel's zeroing of every page, work
    // that grows with every other program on the machine. Under queueMutex_; emptied with the queue.
    AVBufferPool* framePool_ = nullptr;
    int framePoolSize_ = 0;

    // Push fields.
    int state_ = StateIdle;
    int socket_ = -1;
    uint32_t agentAddr_ = 0;
    uint16_t agentPort_ = 0;
    uint32_t pushAddr_ = 0; // network byte order
    uint16_t pushPort_ = 0; // network byte order
    int64_t stateTime_ = 0;
    int64_t lastSend_ = 0;
    char pushPath_[kPushPathSize] = {};
    char* sendBuffer_ = nullptr;
    int capacity_ = 0;
    int pending_ = 0;
    bool sendFailed_ = false; // a send of muxer output failed since the last stream tick
    std::atomic<bool> streaming_{false}; // the push state is "stream": frames are wanted

    // Backlog: what of this link's bytes has left, and when each frame's bytes end.
    enum DropReason { NoDrop, DropToLinkStart, DropForBacklog };
    struct FrameMark {
        int64_t end; // link byte count after the frame
        int64_t ms;  // when the frame's bytes were handed to the link
    };
    std::deque<FrameMark> marks_;
    struct DrainSample {
        int64_t ms;
        int64_t gone; // link bytes that had left by then
        bool busy;    // bytes were waiting then
    };
    std::deque<DrainSample> drain_;
    int64_t linkBytes_ = 0;  // handed to the socket or kept in the send buffer, this link
    int64_t sentBytes_ = 0;  // taken by the socket, this link
    DropReason dropping_ = NoDrop;
    bool discard_ = false;   // the output being written belongs to a dropped frame
    int64_t dropped_ = 0, droppedEpisode_ = 0;

    // Back-off between failed attempts.
    int backoffMs_ = 0;
    int64_t retryAt_ = 0;
    int64_t linkUpMs_ = 0;
    bool linkGood_ = false;

    EpisodeLog pushLog_;
    EpisodeLog backlogLog_;
    EpisodeLog dropLog_;
    int64_t lastDropMs_ = 0;
    EpisodeLog encodeLog_{QtCriticalMsg};

    int64_t frameCounter_ = 0;
    int64_t lastSlot_ = -1;
    int64_t lastTime_ = 0;
    char name_[128] = {};
    char camText_[64] = {};

    AgentLink* agent_ = nullptr;
    std::function<int64_t()> clock_;
    std::function<void()> wake_;
};

#include "relay/cmux.h"

#include "relay/episodelog.h"

#include <arpa/inet.h>
#include <malloc.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

// Set-up and encode errors of the muxer: "Could not ..." and "Error ..." lines, into the log.
QString formatted(const char* fmt, va_list ap)
{
    char text[1024];
    vsnprintf(text, sizeof(text), fmt, ap);
    return QString::fromUtf8(text).trimmed();
}

void logError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logError(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    relayLog(QtCriticalMsg, formatted(fmt, ap));
    va_end(ap);
}

const char* errText(int err)
{
    static thread_local char text[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(err, text, sizeof(text));
    return text;
}

// Opens an encoder with the muxer's options plus `extra` (name, value pairs, null-ended).
int openEncoder(AVCodecContext* c, const AVCodec* codec, AVDictionary* base, const char* const* extra,
                const char* kind)
{
    AVDictionary* opt = nullptr;
    av_dict_copy(&opt, base, 0);
    for (; extra && extra[0]; extra += 2)
        av_dict_set(&opt, extra[0], extra[1], 0);
    int ret = avcodec_open2(c, codec, &opt);
    av_dict_free(&opt);
    if (ret < 0) {
        logError("Could not open %s codec: %s\n", kind, errText(ret));
        return 1;
    }
    return 0;
}

} // namespace

// PAT and PMT go out again with every key frame (the muxer does that for video), so a viewer
// that joins late decodes from the next key frame on; no timed repeats on top.
const char* const CMux::kMuxerOptions[] = {"mpegts_flags", "resend_headers", "sdt_period", "1073741822",
                                           "pat_period",   "1073741822",     nullptr};
// Zero latency: x264 hands each frame's packet back at once (slice threads, no look-ahead)
// instead of holding a dozen frames in its frame threads.
const char* const CMux::kX264Options[] = {"preset", "ultrafast", "profile", "baseline", "tune", "zerolatency", nullptr};

CMux::CMux()
{
    // FFmpeg 5 registers its formats and codecs by itself; only its messages need a home.
    routeFfmpegLogToRelayLog();
}

CMux::~CMux()
{
    Release();
}

int CMux::Initialize(int width, int height, int bitrate, int fps, const char* host, int port,
                     const char* name, const char* camText)
{
    width_ = width;
    height_ = height;
    bitrate_ = bitrate;
    fps_ = fps > 0 ? fps : 20;
    haveVideo_ = true;
    haveAudio_ = false;
    audioSampleRate_ = 48000;
    audioBitrate_ = 64000;

    ioBufferSize_ = kIoBufferSize;
    ioBuffer_ = static_cast<uint8_t*>(av_malloc(ioBufferSize_));
    sendBuffer_ = static_cast<char*>(av_malloc(kSendBufferSize));
    capacity_ = sendBuffer_ ? kSendBufferSize : 0;
    packet_ = av_packet_alloc();
    view_ = av_frame_alloc();

    avformat_alloc_output_context2(&oc_, nullptr, "mpegts", nullptr);
    if (!oc_) {
        logError("Could not create the mpegts output context\n");
        return 1;
    }
    fmt_ = oc_->oformat;
    for (const char* const* o = kMuxerOptions; o[0]; o += 2) {
        int ret = av_opt_set(oc_->priv_data, o[0], o[1], 0);
        if (ret < 0)
            logError("Could not set muxer option %s: %s\n", o[0], errText(ret));
    }

    if (!ioBuffer_)
        return 1;
    ioCtx_ = avio_alloc_context(ioBuffer_, ioBufferSize_, 1, this, nullptr, &CMux::MuxOutProc, nullptr);
    if (!ioCtx_) {
        logError("Could not create the output I/O context\n");
        return 1;
    }
    oc_->pb = ioCtx_;
    oc_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The output format's default codecs are not set here: the muxer's descriptor is read-only
    // memory on FFmpeg 5, and the tracks name their codecs themselves.

    bool videoOk = false;
    if (haveVideo_) {
        videoOk = AddStream(&video_, oc_, &videoCodec_, AV_CODEC_ID_H264) == 0;
        encodeVideo_ = videoOk;
    }
    if (haveAudio_)
        encodeAudio_ = AddStream(&audio_, oc_, &audioCodec_, AV_CODEC_ID_AAC) == 0;
    if (videoOk)
        videoOk = OpenVideo(oc_, videoCodec_, &video_, opt_) == 0;
    if (encodeAudio_ && OpenAudio(oc_, audioCodec_, &audio_, opt_) != 0)
        encodeAudio_ = false;

    struct in_addr addr;
    agentAddr_ = (host && inet_pton(AF_INET, host, &addr) == 1) ? addr.s_addr : 0;
    agentPort_ = htons(static_cast<uint16_t>(port));
    snprintf(name_, sizeof(name_), "%s", name ? name : "");
    snprintf(camText_, sizeof(camText_), "%s", camText ? camText : "");
    frameCounter_ = 0;
    stateTime_ = 0;
    lastSend_ = 0;
    // A muxer whose video encoder did not open is never driven: it refuses frames and stays idle.
    ready_ = videoOk;
    return 0;
}

int CMux::AddStream(OutputStream* ost, AVFormatContext* oc, const AVCodec** codec, AVCodecID id)
{
    *codec = avcodec_find_encoder(id);
    if (!*codec) {
        logError("Could not find encoder for '%s'\n", avcodec_get_name(id));
        return 1;
    }
    ost->st = avformat_new_stream(oc, nullptr);
    if (!ost->st) {
        logError("Could not allocate stream\n");
        return 1;
    }
    ost->st->id = static_cast<int>(oc->nb_streams) - 1;
    AVCodecContext* c = avcodec_alloc_context3(*codec);
    if (!c) {
        logError("Could not alloc an encoding context\n");
        return 1;
    }
    ost->enc = c;

    if ((*codec)->type == AVMEDIA_TYPE_VIDEO) {
        c->codec_id = id;
        c->bit_rate = bitrate_;
        c->width = width_;
        c->height = height_;
        ost->st->time_base = AVRational{1, 90000};
        c->time_base = AVRational{1, fps_};
        c->gop_size = kGopSize;
        // No frame may take more than half a second of the stream's rate: a key frame of a busy
        // screen would otherwise hold a slow uplink up for seconds on its own.
        c->rc_max_rate = bitrate_;
        c->rc_buffer_size = bitrate_ / 2;
        // One encoding thread: a frame at the "ultrafast" preset takes a few ms, so frame threads
        // would only add delay (each holds a frame back) and slices only add work.
        c->thread_count = kEncoderThreads;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->max_b_frames = kMaxBFrames;
        c->has_b_frames = 1;
        if (c->codec_id == AV_CODEC_ID_MPEG1VIDEO)
            c->mb_decision = 2;
    } else if ((*codec)->type == AVMEDIA_TYPE_AUDIO) {
        c->sample_fmt = (*codec)->sample_fmts ? (*codec)->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        c->bit_rate = audioBitrate_;
        c->sample_rate = audioSampleRate_;
        if ((*codec)->supported_samplerates) {
            c->sample_rate = (*codec)->supported_samplerates[0];
            for (int i = 0; (*codec)->supported_samplerates[i]; ++i)
                if ((*codec)->supported_samplerates[i] == 44100)
                    c->sample_rate = 44100;
        }
        av_channel_layout_default(&c->ch_layout, 2);
        ost->st->time_base = AVRational{1, c->sample_rate};
    }
    if (oc->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return 0;
}

AVFrame* CMux::AllocPicture(AVPixelFormat pixFmt, int width, int height)
{
    AVFrame* picture = av_frame_alloc();
    if (!picture)
        return nullptr;
    picture->format = pixFmt;
    picture->width = width;
    picture->height = height;
    if (av_frame_get_buffer(picture, 32) < 0)
        logError("Could not allocate frame data.\n");
    return picture;
}

int CMux::OpenVideo(AVFormatContext*, const AVCodec* codec, OutputStream* ost, AVDictionary* optArg)
{
    AVCodecContext* c = ost->enc;
    if (openEncoder(c, codec, optArg, kX264Options, "video"))
        return 1;
    ost->frame = AllocPicture(c->pix_fmt, c->width, c->height);
    if (!ost->frame) {
        logError("Could not allocate video frame\n");
        return 1;
    }
    if (c->pix_fmt != AV_PIX_FMT_YUV420P) {
        ost->tmp_frame = AllocPicture(AV_PIX_FMT_YUV420P, c->width, c->height);
        if (!ost->tmp_frame) {
            logError("Could not allocate temporary picture\n");
            return 1;
        }
    }
    if (avcodec_parameters_from_context(ost->st->codecpar, c) < 0) {
        logError("Could not copy the stream parameters\n");
        return 1;
    }
    return 0;
}

AVFrame* CMux::AllocAudioFrame(AVSampleFormat sampleFmt, uint64_t layout, int rate, int samples)
{
    AVFrame* frame = av_frame_alloc();
    if (!frame) {
        logError("Error allocating an audio frame\n");
        return nullptr;
    }
    frame->format = sampleFmt;
    av_channel_layout_from_mask(&frame->ch_layout, layout);
    frame->sample_rate = rate;
    frame->nb_samples = samples;
    if (samples && av_frame_get_buffer(frame, 0) < 0)
        logError("Error allocating an audio buffer\n");
    return frame;
}

int CMux::OpenAudio(AVFormatContext*, const AVCodec* codec, OutputStream* ost, AVDictionary* optArg)
{
    // The relay's audio switch is off; the track exists only so that the switch could be turned on.
    AVCodecContext* c = ost->enc;
    if (openEncoder(c, codec, optArg, nullptr, "audio"))
        return 1;
    ost->tincr = static_cast<float>(2 * M_PI * 110.0 / c->sample_rate);
    ost->tincr2 = ost->tincr / c->sample_rate;
    int samples = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) ? 10000 : c->frame_size;
    ost->frame = AllocAudioFrame(c->sample_fmt, AV_CH_LAYOUT_STEREO, c->sample_rate, samples);
    ost->tmp_frame = AllocAudioFrame(AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_STEREO, c->sample_rate, samples);
    if (avcodec_parameters_from_context(ost->st->codecpar, c) < 0) {
        logError("Could not copy the stream parameters\n");
        return 1;
    }
    if (swr_alloc_set_opts2(&ost->swr_ctx, &c->ch_layout, c->sample_fmt, c->sample_rate, &c->ch_layout,
                            AV_SAMPLE_FMT_S16, c->sample_rate, 0, nullptr) < 0
        || swr_init(ost->swr_ctx) < 0) {
        logError("Failed to initialize the resampling context\n");
        return 1;
    }
    return 0;
}

int CMux::FrameBytes(char type) const
{
    const int pixels = width_ * height_;
    switch (type) {
    case PixelMono8: return pixels;
    case PixelRgb24: return pixels * 3;
    default: return pixels + 2 * (((width_ + 1) / 2) * ((height_ + 1) / 2));
    }
}

int CMux::PostImgBuffer(const char* data, int size, int64_t ms, char type)
{
    if (!ready_ || !accepting_ || !data)
        return 0;
    if (queueCount_ >= static_cast<uint64_t>(kMaxQueued)) {
        // Never more than kMaxQueued raw frames: at 1080p that bound alone is 158 MB.
        std::lock_guard<std::mutex> lock(queueMutex_);
        while (queue_.size() >= static_cast<size_t>(kMaxQueued)) {
            av_buffer_unref(&queue_.front().data);
            queue_.pop_front();
        }
        queueCount_ = queue_.size();
    }
    // A short frame would make the encoder read past the copy.
    if (size < FrameBytes(type))
        return 0;
    const int64_t slot = static_cast<int64_t>((ms + 500.0 / fps_) / (1000.0 / fps_));
    if (slot <= lastSlot_)
        return 0;
    // A live picture is worth only its newest frames, and the encoder takes them in order: with it
    // two frames behind, a new frame is left in the segment instead of copied. Copying every slot's
    // frame for an encoder that could not keep up, only to drop it later, into up to kMaxQueued
    // buffers of fresh pages, made the relay cost twice what ffmpeg does on a busy machine and put
    // seconds of delay on the picture; ffmpeg likewise reads a frame only when it gets to it.
    if (streaming_ && queueCount_ >= static_cast<uint64_t>(kEncoderBehind))
        return 0;
    lastSlot_ = slot;
    lastTime_ = ms;
    ImgBufferEntry entry;
    entry.seq = frameCounter_++;
    entry.type = type;
    entry.size = size;
    entry.slot = slot;
    if (!streaming_) {
        // Nobody is watching: only the newest frame is kept, for the moment the link comes up, and
        // its copy is made into the buffer already held rather than a new one.
        std::lock_guard<std::mutex> lock(queueMutex_);
        if (!accepting_)
            return 0;
        while (queue_.size() > 1) {
            av_buffer_unref(&queue_.front().data);
            queue_.pop_front();
        }
        queueCount_ = queue_.size();
        if (queue_.size() == 1 && queue_.front().size == size && av_buffer_is_writable(queue_.front().data)) {
            entry.data = queue_.front().data;
            memcpy(entry.data->data, data, size);
            queue_.front() = entry;
            return 1;
        }
        if (!queue_.empty()) {
            av_buffer_unref(&queue_.front().data);
            queue_.clear();
            queueCount_ = 0;
        }
    }
    AVBufferRef* copy = nullptr;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        if (!framePool_ || framePoolSize_ != size) {
            av_buffer_pool_uninit(&framePool_);
            framePool_ = av_buffer_pool_init(size, nullptr);
            framePoolSize_ = size;
        }
        if (framePool_)
            copy = av_buffer_pool_get(framePool_);
    }
    if (!copy)
        return 0;
    memcpy(copy->data, data, size);
    entry.data = copy;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        if (!accepting_) {
            av_buffer_unref(&entry.data);
            return 0;
        }
        queue_.push_back(entry);
        queueCount_ = queue_.size();
    }
    if (wake_ && streaming_)
        wake_();
    return 1;
}

void CMux::ClearQueue()
{
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        for (ImgBufferEntry& e : queue_)
            av_buffer_unref(&e.data);
        queue_.clear();
        queue_.shrink_to_fit();
        queueCount_ = 0;
        // The pool's buffers go as the encoder lets go of the last of them.
        av_buffer_pool_uninit(&framePool_);
    }
    // The copies are large; hand the memory back rather than keep it for the next link.
    malloc_trim(0);
}

int CMux::MONO82YUV(const char* src, int width, int height, AVFrame* dst)
{
    for (int y = 0; y < height; ++y)
        memcpy(dst->data[0] + y * dst->linesize[0], src + y * width, width);
    for (int y = 0; y < (height + 1) / 2; ++y) {
        memset(dst->data[1] + y * dst->linesize[1], 128, (width + 1) / 2);
        memset(dst->data[2] + y * dst->linesize[2], 128, (width + 1) / 2);
    }
    return 0;
}

int CMux::RGB2YUV(const char* src, int width, int height, AVFrame* dst)
{
    const auto* s = reinterpret_cast<const uint8_t*>(src);
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom-up.
        const uint8_t* row = s + static_cast<size_t>(height - 1 - y) * width * 3;
        uint8_t* luma = dst->data[0] + y * dst->linesize[0];
        for (int x = 0; x < width; ++x) {
            const int r = row[3 * x], g = row[3 * x + 1], b = row[3 * x + 2];
            luma[x] = static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
            if (x % 2)
                continue;
            // U from the even row's pixel, V from the odd row's, of each 2x2 block.
            if (y % 2 == 0)
                dst->data[1][(y / 2) * dst->linesize[1] + x / 2] =
                    static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
            else
                dst->data[2][(y / 2) * dst->linesize[2] + x / 2] =
                    static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        }
    }
    return 0;
}

int CMux::YUV420SP2YUV420P(const char* src, int width, int height, AVFrame* dst)
{
    for (int y = 0; y < height; ++y)
        memcpy(dst->data[0] + y * dst->linesize[0], src + y * width, width);
    const auto* uv = reinterpret_cast<const uint8_t*>(src) + static_cast<size_t>(width) * height;
    const int cw = (width + 1) / 2;
    for (int y = 0; y < (height + 1) / 2; ++y) {
        const uint8_t* pair = uv + static_cast<size_t>(y) * cw * 2;
        uint8_t* u = dst->data[1] + y * dst->linesize[1];
        uint8_t* v = dst->data[2] + y * dst->linesize[2];
        for (int x = 0; x < cw; ++x) {
            u[x] = pair[2 * x];
            v[x] = pair[2 * x + 1];
        }
    }
    return 0;
}

int CMux::OnMux()
{
    if (queueCount_ == 0)
        return 1;
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (queue_.empty())
        return 1;
    ImgBufferEntry& e = queue_.front();
    const char* src = reinterpret_cast<const char*>(e.data->data);
    AVFrame* pic = video_.frame;
    if (e.type == PixelMono8 || e.type == PixelRgb24 || e.type == PixelNv12) {
        if (av_frame_make_writable(pic) < 0)
            pic = nullptr;
        else if (e.type == PixelMono8)
            MONO82YUV(src, width_, height_, pic);
        else if (e.type == PixelRgb24)
            RGB2YUV(src, width_, height_, pic);
        else
            YUV420SP2YUV420P(src, width_, height_, pic);
    } else {
        // I420 goes to the encoder straight from the queued copy, which the picture references.
        pic = view_;
        av_frame_unref(pic);
        pic->format = AV_PIX_FMT_YUV420P;
        pic->width = width_;
        pic->height = height_;
        pic->buf[0] = av_buffer_ref(e.data);
        pic->data[0] = e.data->data;
        pic->data[1] = e.data->data + width_ * height_;
        pic->data[2] = pic->data[1] + ((width_ + 1) / 2) * ((height_ + 1) / 2);
        pic->linesize[0] = width_;
        pic->linesize[1] = pic->linesize[2] = (width_ + 1) / 2;
        if (!pic->buf[0])
            pic = nullptr;
    }
    if (pic) {
        pic->pts = e.slot;
        if (avcodec_send_frame(video_.enc, pic) < 0)
            encodeLog_.note(QStringLiteral("Error sending a frame for encoding"),
                            QStringLiteral("Error sending a frame for encoding"));
        else if (ReceivePackets(&video_) == 0)
            encodeLog_.end();
    }
    av_frame_unref(view_);
    av_buffer_unref(&e.data);
    queue_.pop_front();
    queueCount_ = queue_.size();
    return 0;
}

int CMux::ReceivePackets(OutputStream* ost)
{
    for (;;) {
        int ret = avcodec_receive_packet(ost->enc, packet_);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return 0;
        if (ret < 0) {
            encodeLog_.note(QStringLiteral("Error during encoding"), QStringLiteral("Error during encoding"));
            return 1;
        }
        ret = WriteFrame(oc_, &ost->enc->time_base, ost->st, packet_);
        if (ret < 0)
            encodeLog_.note(QStringLiteral("Error while writing video frame"),
                            QStringLiteral("Error while writing video frame: %1").arg(QString::fromUtf8(errText(ret))));
        av_packet_unref(packet_);
    }
}

int CMux::WriteFrame(AVFormatContext* oc, const AVRational* timeBase, AVStream* st, AVPacket* pkt)
{
    pkt->stream_index = st->index;
    av_packet_rescale_ts(pkt, *timeBase, st->time_base);
    LogPacket(pkt);
    // Without a written header the muxer has nothing to write into.
    if (!headerOk_)
        return AVERROR(EINVAL);
    // A dropped frame still goes through the muxer, so its counters run on, but none of its bytes
    // reach the link.
    discard_ = !KeepPacket(pkt->flags & AV_PKT_FLAG_KEY, pkt->size);
    int ret = av_write_frame(oc, pkt);
    // The frame's TS packets leave now and whole, not when the I/O buffer happens to fill.
    avio_flush(oc->pb);
    // The backlog is timed from when a frame's bytes were handed to the link.
    if (!discard_)
        marks_.push_back(FrameMark{linkBytes_, GetMs()});
    discard_ = false;
    return ret;
}

int CMux::WriteHeader()
{
    int ret = avformat_write_header(oc_, &opt_);
    if (ret < 0) {
        logError("Error occurred when opening output file: %s\n", errText(ret));
        return 1;
    }
    headerOk_ = true;
    return 0;
}

int CMux::MuxOutProc(void* opaque, uint8_t* buf, int len)
{
    static_cast<CMux*>(opaque)->OnMuxOutProc(buf, len);
    return len;
}

int CMux::OnMuxOutProc(uint8_t* buf, int len)
{
    return OnSend(reinterpret_cast<const char*>(buf), len);
}

int CMux::DrainEncoder(OutputStream* ost)
{
    // End of stream to the encoder, then every packet it still holds.
    if (!ost->enc || !avcodec_is_open(ost->enc) || avcodec_send_frame(ost->enc, nullptr) < 0)
        return 1;
    return ReceivePackets(ost);
}

int CMux::WriteVideoFrame(bool flush)
{
    // The relay feeds the encoder from its queue; only the drain at the end comes through here.
    return flush ? DrainEncoder(&video_) : 1;
}

int CMux::WriteAudioFrame(bool flush)
{
    return flush ? DrainEncoder(&audio_) : 1;
}

int CMux::Flush()
{
    if (encodeVideo_)
        WriteVideoFrame(true);
    if (encodeAudio_)
        WriteAudioFrame(true);
    return 0;
}

int CMux::WriteTailer()
{
    if (!headerOk_)
        return 1;
    int ret = av_write_trailer(oc_);
    headerOk_ = false;
    return ret < 0 ? 1 : 0;
}

void CMux::CloseStream(AVFormatContext*, OutputStream* ost)
{
    avcodec_free_context(&ost->enc);
    av_frame_free(&ost->frame);
    av_frame_free(&ost->tmp_frame);
    sws_freeContext(ost->sws_ctx);
    ost->sws_ctx = nullptr;
    swr_free(&ost->swr_ctx);
    ost->st = nullptr;
}

void CMux::Release()
{
    if (ioCtx_) {
        if (headerOk_) {
            Flush();
            WriteTailer();
            avio_flush(ioCtx_);
        }
        av_freep(&ioCtx_->buffer);
        avio_context_free(&ioCtx_);
        ioBuffer_ = nullptr;
        if (oc_)
            oc_->pb = nullptr;
    }
    av_freep(&ioBuffer_);
    CloseStream(oc_, &video_);
    CloseStream(oc_, &audio_);
    avformat_free_context(oc_);
    oc_ = nullptr;
    if (socket_ >= 0)
        OnSend(nullptr, 0); // what the drain left pending, as far as the link takes it now
    CloseSocket();
    ClearQueue();
    av_freep(&sendBuffer_);
    capacity_ = pending_ = 0;
    av_frame_free(&view_);
    av_packet_free(&packet_);
    av_dict_free(&opt_);
    headerWritten_ = false;
    headerOk_ = false;
    ready_ = false;
    frameCounter_ = 0;
}

// Parsing a multipart message that carries one 1920x1080 NV21 frame (3.1 MB), the camera's
// picture reply. Goal: at least 1 GB/s, so the picture thread never waits on the parser.
#include "net/httpparser.h"
#include "net/httpwriter.h"

#include <QJsonObject>
#include <benchmark/benchmark.h>

namespace {
QByteArray frameMessage()
{
    CTask_FormData t;
    t.taskId = QStringLiteral("20261212_080707_001_smartcam#1");
    t.body.insert(QStringLiteral("body"), QVariant::fromValue(QJsonObject{{"frame", 1}, {"format", "nv21"}}));
    cv::Mat nv21(1080 * 3 / 2, 1920, CV_8UC1);
    cv::randu(nv21, 0, 256);
    t.pictures.insert(QStringLiteral("frame"), nv21);
    QByteArray body;
    for (const QByteArray& c : httpwire::multipartChunks(t))
        body += c;
    return httpwire::multipartHead(t, body.size()) + body;
}

struct Sink : HttpFramer::Listener {
    int pictures = 0;
    void messageStarted(SCI_ExecObj_Recv&) override {}
    void moreBodyBytes(SCI_ExecObj_Recv&) override {}
    void messageComplete(SCI_ExecObj_Recv& p) override
    {
        if (p.DecodeBody())
            pictures += p.result().pictures.size();
    }
};

// The whole message already buffered: framing, then decoding.
void BM_ParseNv21Frame(benchmark::State& state)
{
    const QByteArray msg = frameMessage();
    for (auto _ : state) {
        HttpFramer framer(1);
        Sink sink;
        framer.append(msg);
        framer.process(sink);
        if (sink.pictures != 1)
            state.SkipWithError("picture not parsed");
        benchmark::DoNotOptimize(sink.pictures);
    }
    state.SetBytesProcessed(state.iterations() * msg.size());
}
BENCHMARK(BM_ParseNv21Frame)->Unit(benchmark::kMillisecond);

// As it arrives from a socket: in reads of 64 KiB.
void BM_ParseNv21FrameIn64KReads(benchmark::State& state)
{
    const QByteArray msg = frameMessage();
    QList<QByteArray> reads;
    for (int at = 0; at < msg.size(); at += 65536)
        reads << msg.mid(at, 65536);
    for (auto _ : state) {
        HttpFramer framer(1);
        Sink sink;
        for (const QByteArray& r : reads) {
            framer.append(r);
            framer.process(sink);
        }
        if (sink.pictures != 1)
            state.SkipWithError("picture not parsed");
    }
    state.SetBytesProcessed(state.iterations() * msg.size());
}
BENCHMARK(BM_ParseNv21FrameIn64KReads)->Unit(benchmark::kMillisecond);
}  // namespace

// One 3.1 MB picture answer pulled through a real loopback socket: through the station's camera
// client (reactor, session, parser) next to a bare Qt socket that only reads the same bytes. The
// counters are per picture and leave out the camera's own threads. Goal: the client within 2x
// the bare socket's CPU.
#include "bench/net/benchcpu.h"
#include "net/tcpmanager.h"

#include <QElapsedTimer>
#include <QTcpSocket>

namespace {
void BM_PictureThroughClient(benchmark::State& state)
{
    benchApp();
    RawPictureServer server("127.0.0.1", 0, nv21Frame());
    TcpManager_Client client;
    if (!client.start(QHostAddress(QStringLiteral("127.0.0.1")), server.port())) {
        state.SkipWithError("no connection");
        return;
    }
    cv::Mat image;
    QJsonObject head;
    QElapsedTimer wall;
    StationCost cost({&server});
    wall.start();
    for (auto _ : state) {
        image = cv::Mat();
        if (client.getPicture(image, head, 2000) != 0 || image.empty()) {
            state.SkipWithError("no picture");
            break;
        }
    }
    cost.report(state, double(state.iterations()), wall.nsecsElapsed() / 1e9);
    state.SetBytesProcessed(state.iterations() * (server.answerBody().size()));
}
BENCHMARK(BM_PictureThroughClient)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_PictureThroughBareSocket(benchmark::State& state)
{
    benchApp();
    RawPictureServer server("127.0.0.1", 0, nv21Frame());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), server.port());
    if (!socket.waitForConnected(1000)) {
        state.SkipWithError("no connection");
        return;
    }
    CTask_FormData req;
    req.path = QStringLiteral("/kivo2/camera/getpic");
    req.taskId = QStringLiteral("20261212_080707_001_smartcam#1");
    req.body.insert(QStringLiteral("body"), QVariant::fromValue(QJsonObject{{"compulsive", false}}));
    const QByteArray request = httpwire::jsonRequestBytes(req);
    const qint64 total = server.answerHead(req.taskId).size() + server.answerBody().size();
    QElapsedTimer wall;
    StationCost cost({&server});
    wall.start();
    for (auto _ : state) {
        socket.write(request);
        QByteArray in;
        while (in.size() < total && socket.waitForReadyRead(2000))
            in += socket.readAll();
        if (in.size() != total) {
            state.SkipWithError("short answer");
            break;
        }
    }
    cost.report(state, double(state.iterations()), wall.nsecsElapsed() / 1e9);
    state.SetBytesProcessed(state.iterations() * (server.answerBody().size()));
}
BENCHMARK(BM_PictureThroughBareSocket)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
}  // namespace

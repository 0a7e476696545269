#pragma once
// A scripted agent for the relay's tests: listens on 127.0.0.1 (a free port), reads each request
// up to its Content-Length, records it, and answers according to the script.
#include <QByteArray>
#include <QList>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

class FakeAgent {
public:
    enum Mode { Answer, CloseWithoutAnswer, AnswerInTwoPieces };

    FakeAgent();
    ~FakeAgent();
    int port() const { return port_; }

    // The answer for a request (whole request text in, whole HTTP answer out).
    void setResponder(std::function<QByteArray(const QByteArray& request)> responder);
    void setMode(Mode mode) { mode_ = mode; }
    QList<QByteArray> requests();

    // An HTTP answer with a JSON body as the agent sends it.
    static QByteArray httpAnswer(const QByteArray& json);

private:
    void loop();
    int port_ = 0;
    int listenFd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> mode_{Answer};
    std::mutex mutex_;
    std::function<QByteArray(const QByteArray&)> responder_;
    QList<QByteArray> requests_;
    std::thread thread_;
};

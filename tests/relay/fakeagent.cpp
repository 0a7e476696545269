/*
 * Runs a small HTTP server on a background thread so that tests can script its replies and look at
 * what arrived. The constructor opens the listening socket and starts the loop, which serves one
 * connection at a time: read, record, ask the responder, reply according to the mode, close. The
 * test thread shares the responder and the recorded requests with the loop under one mutex, while
 * the mode and the stop flag are atomics.
 */
#include "tests/relay/fakeagent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

FakeAgent::FakeAgent()
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listenFd_, 16);
    // The zeroed address asked for port 0, so the system chose a free one; it has to be read back.
    socklen_t len = sizeof a;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    responder_ = [](const QByteArray&) { return httpAnswer("{\"code\":0}"); };
    thread_ = std::thread([this] { loop(); });
}

FakeAgent::~FakeAgent()
{
    // The loop notices the flag after its current connection or 50 ms poll; joining before the
    // close keeps it off a closed descriptor.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listenFd_);
}

void FakeAgent::setResponder(std::function<QByteArray(const QByteArray&)> responder)
{
    std::lock_guard<std::mutex> l(mutex_);
    responder_ = std::move(responder);
}

QList<QByteArray> FakeAgent::requests()
{
    std::lock_guard<std::mutex> l(mutex_);
    return requests_;
}

QByteArray FakeAgent::httpAnswer(const QByteArray& json)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(json.size()) +
           "\r\n\r\n" + json;
}

void FakeAgent::loop()
{
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        QByteArray req;
        char buf[4096];
        // A silent client is given up after about 2 seconds (100 rounds of 20 ms).
        for (int rounds = 0; rounds < 100; ++rounds) {
            pollfd q{fd, POLLIN, 0};
            if (::poll(&q, 1, 20) <= 0) {
                if (req.contains("\r\n\r\n")) break;
                continue;
            }
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            req.append(buf, int(n));
            const int head = req.indexOf("\r\n\r\n");
            if (head >= 0) {
                const int lenAt = req.indexOf("Content-Length: ");
                // 16 skips the header name, colon and space, leaving the digits; without the
                // header the request ends at the blank line.
                const int want = lenAt >= 0 ? req.mid(lenAt + 16, req.indexOf("\r\n", lenAt) - lenAt - 16).toInt() : 0;
                if (req.size() - head - 4 >= want) break;
            }
        }
        QByteArray answer;
        {
            // The responder runs with the mutex held, so it must not call requests() or
            // setResponder().
            std::lock_guard<std::mutex> l(mutex_);
            requests_.append(req);
            answer = responder_(req);
        }
        const int mode = mode_.load();
        if (mode == Answer) {
            (void)!::send(fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
        } else if (mode == AnswerInTwoPieces) {
            const int cut = answer.indexOf("\r\n\r\n") + 4;
            (void)!::send(fd, answer.constData(), size_t(cut), MSG_NOSIGNAL);
            ::usleep(150000);
            (void)!::send(fd, answer.constData() + cut, size_t(answer.size() - cut), MSG_NOSIGNAL);
        }
        ::close(fd);
    }
}

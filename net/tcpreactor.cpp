#include "net/tcpreactor.h"

#include "net/session.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <future>
#include <QThread>
#include <memory>

CQTcpServer::CQTcpServer(QObject* parent) : QTcpServer(parent)
{
    qDebug() << "create new CQTcpServer" << this;
}

namespace KDZC {

namespace {
std::atomic<int> sessionCounter{0};
std::atomic<qint64> taskCounter{0};
std::mutex startMutex;  // one start at a time, whichever thread asks (reconnects come from requests)
}  // namespace

int TcpReactor::nextSessionId()
{
    return ++sessionCounter;
}

QString TcpReactor::newTaskId()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss_zzz_")) + QStringLiteral("smartcam#") +
           QString::number(++taskCounter);
}

TcpReactor::TcpReactor(QObject* parent) : QObject(parent), socketThreadPool_(new QThreadPool)
{
    socketThreadPool_->setMaxThreadCount(1);
    registerTaskTypes();
    qRegisterMetaType<QAbstractSocket::SocketState>("QAbstractSocket::SocketState");
    sweepTimer_.setInterval(60001);
    connect(&sweepTimer_, &QTimer::timeout, this, [this] { sweepTasks(nowMs()); });
    sweepTimer_.start();
    sessionTimer_.setInterval(10001);
    connect(&sessionTimer_, &QTimer::timeout, this, [this] { closeSessions(-2); });
    sessionTimer_.start();
}

TcpReactor::~TcpReactor()
{
    // The subclass has stopped the job already; nothing may still run against this object.
    socketThreadPool_->waitForDone(-1);
    sweepTimer_.stop();
    sessionTimer_.stop();
}

bool TcpReactor::start(const QHostAddress& address, quint16 port)
{
    {
        Lock lock(sessionMutex_);
        if (poolContext_ && QThread::currentThread() == poolContext_->thread()) {
            // The socket thread would wait for itself to finish.
            qWarning() << "reactor cannot be restarted from its own socket thread";
            return false;
        }
    }
    Lock lock(startMutex);
    stopPool();
    address_ = address;
    port_ = port;
    return initialize();
}

bool TcpReactor::initialize()
{
    if (isRunning())
        return false;
    auto opened = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = opened->get_future();
    socketThreadPool_->start([this, opened] { runJob(*opened); });
    // The job's own answer, not isRunning(): a job that failed in open may still be finishing.
    return answer.get();
}

void TcpReactor::runJob(std::promise<bool>& opened)
{
    QEventLoop loop;
    QObject context;  // sends from other threads are queued to it
    const auto quit = connect(this, &TcpReactor::readyToClose, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    const bool ok = open();
    if (ok) {
        Lock lock(sessionMutex_);
        poolContext_ = &context;
    }
    opened.set_value(ok);
    if (ok)
        loop.exec();
    disconnect(quit);
    {
        Lock lock(sessionMutex_);
        poolContext_ = nullptr;
    }
    // Sessions and sockets go while this thread can still delete them: nothing stays connected
    // once the job has ended.
    close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TcpReactor::stopPool()
{
    if (!isRunning())
        return;
    emit readyToClose();
    if (socketThreadPool_->activeThreadCount() > 0 && !socketThreadPool_->waitForDone(-1))
        qInfo() << "socketThreadPool_->waitForDone error!";
}

void TcpReactor::close()
{
    closeSessionsNow();
}

void TcpReactor::closeSessionsNow()
{
    QList<QPointer<Session>> doomed;
    {
        Lock lock(sessionMutex_);
        for (const Entry& e : qAsConst(sessions_))
            doomed << e.session;
        sessions_.clear();
    }
    for (const QPointer<Session>& s : doomed)
        delete s.data();
}

void TcpReactor::closeSessions(int which)
{
    QList<QPointer<Session>> doomed;
    Lock lock(sessionMutex_);
    for (const int id : sessions_.keys()) {
        const Entry e = sessions_.value(id);
        if (!e.alive) {
            sessions_.remove(id);
        } else if (which == -1 || which == id) {
            sessions_.remove(id);
            doomed << e.session;
        }
    }
    if (doomed.isEmpty() || !poolContext_)
        return;
    // Sessions live in the pool thread and are deleted there only.
    QMetaObject::invokeMethod(poolContext_, [doomed] {
        for (const QPointer<Session>& s : doomed)
            if (s)
                s->deleteLater();
    }, Qt::QueuedConnection);
}

void TcpReactor::addSession(QTcpSocket* socket)
{
    touch();
    const int id = nextSessionId();
    auto* session = new Session(this, socket, id);
    attachSession(session);
    Lock lock(sessionMutex_);
    Entry e;
    e.session = session;
    e.alive = true;
    e.connected = socket->state() == QAbstractSocket::ConnectedState;
    sessions_.insert(id, e);
}

void TcpReactor::attachSession(Session* session)
{
    connect(session, &Session::sigRequest, session, [this](CTask_FormData r) {
        touch();
        emit sigRequest(r);
    }, Qt::DirectConnection);
    connect(session, &Session::sigResponse_sync, session, [this](CTask_FormData r) { onReply(r); },
            Qt::DirectConnection);
    const int id = session->sessionId();
    connect(session->socket(), &QAbstractSocket::stateChanged, session,
            [this, session, id](QAbstractSocket::SocketState state) {
                {
                    Lock lock(sessionMutex_);
                    auto it = sessions_.find(id);
                    if (it != sessions_.end() && it->session == session)
                        it->connected = state == QAbstractSocket::ConnectedState;
                }
                // An aborted socket skips the closing state; it is just as finished.
                const bool ended = state == QAbstractSocket::ClosingState || state == QAbstractSocket::UnconnectedState;
                if (ended && !session->keepForAnswers())
                    session->deleteLater();
                if (ended)
                    emit sigSessionEnded();
            },
            Qt::DirectConnection);
    connect(session, &QObject::destroyed, this, [this, id] {
        Lock lock(sessionMutex_);
        auto it = sessions_.find(id);
        if (it != sessions_.end()) {
            it->alive = false;
            it->connected = false;
        }
    }, Qt::DirectConnection);
}

QList<int> TcpReactor::liveSessions()
{
    QList<int> ids;
    Lock lock(sessionMutex_);
    for (auto it = sessions_.cbegin(); it != sessions_.cend(); ++it)
        if (it->alive && it->connected)
            ids << it.key();
    return ids;
}

bool TcpReactor::hasLiveSession()
{
    Lock lock(sessionMutex_);
    for (const Entry& e : qAsConst(sessions_))
        if (e.alive)
            return true;
    return false;
}

qint64 TcpReactor::lastActivityMs()
{
    return lastActivity_.load();
}

void TcpReactor::touch()
{
    lastActivity_.store(nowMs());
}

void TcpReactor::disconnectSignals()
{
    // The waiting requests' matchers on sigResponse_sync stay: they belong to calls in progress.
    disconnect(this, &TcpReactor::sigResponse_async, nullptr, nullptr);
    disconnect(this, &TcpReactor::sigRequest, nullptr, nullptr);
}

void TcpReactor::send(CTask_FormData& task)
{
    if (task.taskId.isEmpty())
        task.taskId = newTaskId();
    if (task.sessionId == -2)
        return;
    const SCI_ExecObj_Send record(task);
    const int target = task.sessionId;
    Lock lock(sessionMutex_);
    if (!poolContext_)
        return;
    if (QThread::currentThread() == poolContext_->thread()) {
        lock.unlock();
        dispatchSend(target, record);
        return;
    }
    QMetaObject::invokeMethod(poolContext_, [this, target, record] { dispatchSend(target, record); },
                              Qt::QueuedConnection);
}

void TcpReactor::dispatchSend(int target, const SCI_ExecObj_Send& record)
{
    QList<QPointer<Session>> targets;
    {
        Lock lock(sessionMutex_);
        for (auto it = sessions_.cbegin(); it != sessions_.cend(); ++it)
            if ((target == -1 || target == it.key()) && it->alive)
                targets << it->session;
    }
    // A send may run event loops in which another session goes away: each is checked in turn.
    for (const QPointer<Session>& s : targets)
        if (s)
            s->SlotSendAction(record);
}

bool TcpReactor::post(CTask_FormData& task)
{
    send(task);
    enterTask(asyncTasks_, task);
    return true;
}

void TcpReactor::enterTask(QMap<QString, TcpTsk_Info>& table, const CTask_FormData& task)
{
    if (task.taskId.isEmpty())
        return;
    TcpTsk_Info info(task.taskId);
    info.url = task.path;
    Lock lock(timingMutex_);
    table.insert(task.taskId, info);
}

bool TcpReactor::request(CTask_FormData& req, CTask_FormData& resp, int timeoutMs)
{
    if (liveSessions().isEmpty())
        return false;
    QElapsedTimer started;
    started.start();
    QEventLoop loop;
    if (timeoutMs < 1 || timeoutMs > 60000)
        return false;
    if (req.taskId.isEmpty())
        req.taskId = newTaskId();
    const QString id = req.taskId;
    QObject matcher;  // lives in this thread: the reply is queued here
    // Several endings may be queued in one pass of the loop: the first one decides.
    int outcome = -1;
    auto end = [&](int result) {
        if (outcome >= 0 || !loop.isRunning())
            return false;
        outcome = result;
        loop.exit(result);
        return true;
    };
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);  // never give up before the caller's time
    connect(&timer, &QTimer::timeout, &matcher, [&] {
        if (end(0))
            qDebug() << "*timer timeout" << req.path << id << started.elapsed() / 1000.0;
    });
    connect(this, &TcpReactor::sigResponse_sync, &matcher, [&](CTask_FormData reply) {
        // Exactly this id: "...#1" must never take the reply meant for "...#12".
        if (reply.taskId == id && outcome < 0 && loop.isRunning()) {
            resp = reply;
            end(1);
        }
    }, Qt::QueuedConnection);
    // A connection dropped in the middle of the reply ends the wait at once: the rest of it can
    // never come. Queued after any reply the socket thread handed over before the drop.
    // (The base's list: a client's own would connect again, which is the next request's to do.)
    connect(this, &TcpReactor::sigSessionEnded, &matcher, [&] {
        if (TcpReactor::liveSessions().isEmpty())
            end(0);
    }, Qt::QueuedConnection);
    enterTask(syncTasks_, req);  // before the request can reach a session
    send(req);
    timer.start(timeoutMs);
    // Dropped before the watch above was in place: nothing would end the wait but the timer.
    if (TcpReactor::liveSessions().isEmpty())
        QMetaObject::invokeMethod(&matcher, [&] { end(0); }, Qt::QueuedConnection);
    const int result = loop.exec();
    disconnect(this, &TcpReactor::sigResponse_sync, &matcher, nullptr);
    disconnect(this, &TcpReactor::sigSessionEnded, &matcher, nullptr);
    if (result != 1) {
        {
            Lock lock(timingMutex_);
            syncTasks_.remove(id);  // its reply can no longer come
        }
        replyTimedOut();
    }
    return result == 1;
}

void TcpReactor::onReply(CTask_FormData reply)
{
    touch();
    bool sync = false;
    {
        Lock lock(timingMutex_);
        auto it = syncTasks_.find(reply.taskId);
        if (it != syncTasks_.end()) {
            TcpTsk_Info info = it.value();
            syncTasks_.erase(it);
            info.tskup_finishact_timing();
            reply.timing = info;
            sync = true;
        }
    }
    if (sync)
        emit sigResponse_sync(reply);
    else
        emit sigResponse_async(reply);
}

void TcpReactor::updateTaskTiming(const QString& taskId, const char* slotName, const QVariantList& params)
{
    Lock lock(timingMutex_);
    auto it = syncTasks_.find(taskId);
    if (it == syncTasks_.end())
        return;
    if (params.isEmpty())
        QMetaObject::invokeMethod(&it.value(), slotName, Qt::DirectConnection);
    else
        QMetaObject::invokeMethod(&it.value(), slotName, Qt::DirectConnection, Q_ARG(QVariantList, params));
}

bool TcpReactor::taskInfo(const QString& taskId, TcpTsk_Info& out)
{
    Lock lock(timingMutex_);
    auto it = asyncTasks_.constFind(taskId);
    if (it == asyncTasks_.cend())
        return false;
    out = it.value();
    return true;
}

bool TcpReactor::takeTaskInfo(const QString& taskId, TcpTsk_Info& out)
{
    Lock lock(timingMutex_);
    auto it = asyncTasks_.find(taskId);
    if (it == asyncTasks_.end())
        return false;
    out = it.value();
    asyncTasks_.erase(it);
    out.tskup_finishact_timing();
    return true;
}

bool TcpReactor::hasPendingRequest(const QString& taskId)
{
    Lock lock(timingMutex_);
    return syncTasks_.contains(taskId);
}

void TcpReactor::sweepTasks(qint64 now)
{
    Lock lock(timingMutex_);
    for (QMap<QString, TcpTsk_Info>* table : {&syncTasks_, &asyncTasks_}) {
        for (auto it = table->begin(); it != table->end();) {
            if (now - it->create_timing > kTaskLifetimeMs)
                it = table->erase(it);
            else
                ++it;
        }
    }
}

// ---- client

TcpCliReactor::TcpCliReactor(QObject* parent) : TcpReactor(parent) {}

TcpCliReactor::~TcpCliReactor()
{
    if (isRunning())
        stopPool();
    closeSessions(-1);
}

bool TcpCliReactor::isRunning()
{
    return socketThreadPool_->activeThreadCount() > 0;
}

bool TcpCliReactor::open()
{
    CQTcpSocket* socket = nullptr;
    {
        Lock lock(sessionMutex_);
        socket = new CQTcpSocket;
    }
    socket->connectToHost(address_, port_, QIODevice::ReadWrite);
    if (!socket->waitForConnected(100)) {
        delete socket;  // this thread may have no event loop left to delete it later
        return false;
    }
    addSession(socket);
    return true;
}

void TcpCliReactor::replyTimedOut()
{
    // Restarting closes every session of the old connection before the new one opens.
    reconnect_.store(true);
}

QList<int> TcpCliReactor::liveSessions()
{
    if (reconnect_.exchange(false)) {
        // Tried again at every request until the peer takes the new connection.
        if (!start(address_, port_))
            reconnect_.store(true);
        return TcpReactor::liveSessions();
    }
    bool stale = false;
    {
        Lock lock(sessionMutex_);
        for (const Entry& e : qAsConst(sessions_))
            stale = stale || (e.alive && !e.connected);
    }
    const QList<int> live = TcpReactor::liveSessions();
    if (!live.isEmpty())
        return live;
    // A session whose connection dropped: connect again, without the session mutex held (start
    // waits for the pool thread, which takes it).
    if (stale && start(address_, port_))
        return TcpReactor::liveSessions();
    return live;
}

// ---- server

TcpServReactor::TcpServReactor(QObject* parent) : TcpReactor(parent) {}

TcpServReactor::~TcpServReactor()
{
    if (isRunning())
        stopPool();
    Lock lock(sessionMutex_);
    server_.reset();
}

bool TcpServReactor::isRunning()
{
    Lock lock(sessionMutex_);
    return !server_.isNull();
}

bool TcpServReactor::open()
{
    CQTcpServer* server = new CQTcpServer;
    QSharedPointer<CQTcpServer> previous;
    {
        Lock lock(sessionMutex_);
        previous = server_;
        server_.reset(server);
    }
    previous.reset();
    connect(server, &QTcpServer::newConnection, server, [this, server] {
        while (QTcpSocket* s = server->nextPendingConnection()) {
            s->setParent(nullptr);  // the session owns it, not the server
            addSession(s);
        }
    }, Qt::DirectConnection);
    if (!server->listen(address_, port_)) {
        qWarning() << "listen on" << address_.toString() << port_ << "failed:" << server->errorString();
        QSharedPointer<CQTcpServer> dropped;
        Lock lock(sessionMutex_);
        dropped.swap(server_);
        lock.unlock();
        return false;
    }
    return true;
}

void TcpServReactor::close()
{
    TcpReactor::close();
    QSharedPointer<CQTcpServer> dropped;
    Lock lock(sessionMutex_);
    dropped.swap(server_);
    lock.unlock();
}

}  // namespace KDZC

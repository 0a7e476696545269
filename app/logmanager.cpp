#include "app/logmanager.h"

#include "app/version.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <signal.h>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <execinfo.h>
#include <unistd.h>

LogManager* LogManager::__instance = nullptr;

namespace {

// Everything the handler keeps between messages. Made once by the constructor and never destroyed:
// messages and crash reports can arrive until the very last moment of the process.
struct LogState {
    QString dir;   // with a trailing "/"
    QString path;  // dir + "log.txt"
    QFile file;
    QMutex mutex;
    logmanager::Limits limits;
    qint64 fileBytes = 0;   // size of the open log.txt
    QDate day;              // the day dayBytes counts
    qint64 dayBytes = 0;    // written on `day`, every file together
    qint64 peerBytes = 0;   // of that, lines about peers
    qint64 leftOutPeer = 0; // lines left out on `day`
    qint64 leftOutOwn = 0;
    int linesOnStderr = 0;  // lines that could not reach the file since it last took one
};
LogState* gState = nullptr;
std::atomic<int> gMessageNumber{0};
std::atomic<logmanager::LockedHook> gLockedHook{nullptr};
std::atomic<logmanager::CrashHook> gCrashHook{nullptr};
std::atomic<logmanager::Clock> gClock{nullptr};
logmanager::Limits gLimits;

QDateTime now()
{
    const logmanager::Clock clock = gClock.load();
    return clock ? clock() : QDateTime::currentDateTime();
}
// Set while this thread holds gState->mutex: a crash signal arriving then must not wait for a lock
// that only this very thread could release.
thread_local bool tHoldsLogLock = false;

const QString kTimeFormat = QStringLiteral("yyyyMMdd-HHmmss.zzz");

QString withSlash(const QString& dir) { return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/'); }

// 0, or the errno of the write that failed.
int writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        p += n;
        left -= n;
    }
    return 0;
}

// Appends `bytes` to the log whole or not at all: what a full disk let through of a line is cut
// off again, so the file never holds half a line. 0 or the errno.
int appendWhole(int fd, const QByteArray& bytes)
{
    const off_t before = ::lseek(fd, 0, SEEK_END);
    const int error = writeAll(fd, bytes);
    if (error != 0 && before >= 0 && ::ftruncate(fd, before) != 0) {
        // The part stays; a line end at least keeps the next line whole.
        writeAll(fd, "\n");
    }
    return error;
}

// Renames `from` into `dir` under stem + ext, with a counter when that name is taken.
void moveAside(const QString& from, const QString& dir, const QString& stem, const QString& ext)
{
    QFile::rename(from, dir + logmanager::freeName(dir, stem, ext));
}

// Keeps the `keep` newest files of `dir`.
void prune(const QString& dir, int keep)
{
    QFileInfoList files = QDir(dir).entryInfoList({QStringLiteral("*")}, QDir::Files, QDir::Time);
    while (files.size() > keep) {
        QFile::remove(files.last().absoluteFilePath());
        files.removeLast();
    }
}

// Appends one line to log.txt; the caller holds the lock or is the crashing thread that already held it.
// Writes go straight to the descriptor (the file is opened unbuffered), so a line is on disk at once.
// A line that cannot reach the file (folder not writable, disk full) goes to stderr instead of
// being lost.
void writeLine(LogState& s, const QByteArray& line, const QString& stamp);

QByteArray formatLine(const char* letter, const QString& stamp, const char* file, int lineNumber, const QString& message)
{
    QString source = file ? QString::fromLocal8Bit(file) : QString();
    source = source.mid(source.lastIndexOf(QLatin1Char('/')) + 1);
    const QString text = QLatin1Char('[') + QLatin1String(letter) + QString::number(gMessageNumber.fetch_add(1)) +
                         QLatin1Char(' ') + stamp + QLatin1Char(' ') + source + QLatin1Char(':') +
                         QString::number(lineNumber) + QStringLiteral("] ") + message;
    return text.toUtf8() + '\n';
}

// Whether `line` still has room today; false when it is left out. Counts what is written.
bool roomFor(LogState& s, const QByteArray& line, QtMsgType type, bool peer, const QString& stamp)
{
    const QDate today = now().date();
    if (today != s.day) {
        const qint64 peerLeft = s.leftOutPeer, ownLeft = s.leftOutOwn;
        const bool first = !s.day.isValid();
        s.day = today;
        s.dayBytes = s.peerBytes = s.leftOutPeer = s.leftOutOwn = 0;
        if (!first && peerLeft + ownLeft > 0)
            writeLine(s, formatLine("I", stamp, nullptr, 0, QStringLiteral("log: yesterday's log was full: %1 lines about peers and %2 others left out").arg(peerLeft).arg(ownLeft)), stamp);
    }
    const qint64 size = line.size();
    const bool always = type == QtCriticalMsg || type == QtFatalMsg;
    const bool fits = always || (peer ? s.peerBytes + size <= s.limits.dayBytes / 2 : s.dayBytes + size <= s.limits.dayBytes);
    if (!fits) {
        qint64& count = peer ? s.leftOutPeer : s.leftOutOwn;
        if (count++ == 0)
            writeLine(s, formatLine("W", stamp, nullptr, 0, QStringLiteral("log: today's log is full, %1 are left out until tomorrow").arg(peer ? QStringLiteral("lines about peers") : QStringLiteral("lines below critical"))), stamp);
        return false;
    }
    if (peer) s.peerBytes += size;
    return true;
}

void writeLine(LogState& s, const QByteArray& line, const QString& stamp)
{
    // A full log.txt goes aside under its time, as at start, and the oldest files make room.
    if (s.fileBytes + line.size() > s.limits.fileBytes && QFileInfo::exists(s.path)) {
        if (s.file.isOpen()) s.file.close();
        moveAside(s.path, s.dir, now().toString(QStringLiteral("yyyyMMdd_hhmmss")), QStringLiteral(".txt"));
        prune(s.dir, 50);
    }
    bool open = true;
    QByteArray bytes;
    if (QFileInfo::exists(s.path)) {
        if (!s.file.isOpen()) {
            open = s.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
            s.fileBytes = open ? s.file.size() : 0;
        }
    } else {
        // First message of the run, or someone moved the log away: start a new file with its header.
        if (s.file.isOpen()) s.file.close();
        open = s.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
        s.fileBytes = 0;
        bytes = QByteArray(57, '*') + "\ncreate newlog version " MOLDEYE_RELEASE_TEXT " " + stamp.toUtf8() + "\n";
    }
    if (open && s.linesOnStderr > 0) {
        bytes += "[W" + QByteArray::number(gMessageNumber.fetch_add(1)) + ' ' + stamp.toUtf8() + " :0] log: " +
                 QByteArray::number(s.linesOnStderr) +
                 " lines before this one went to standard error only\n";
    }
    const int error = open ? appendWhole(s.file.handle(), bytes + line) : -1;
    if (error == 0 && open) {
        s.linesOnStderr = 0;
        s.fileBytes += bytes.size() + line.size();
        s.dayBytes += bytes.size() + line.size();
        return;
    }
    // The first line the file refuses says why on stderr, then every line goes there.
    if (s.linesOnStderr++ == 0) {
        const QString why = open ? qt_error_string(error) : s.file.errorString();
        writeAll(STDERR_FILENO, "log: " + QFile::encodeName(s.path) + " takes no more lines (" + why.toUtf8() +
                                    "); they go to standard error\n");
    }
    writeAll(STDERR_FILENO, line);
}

// After a fatal message the log gets its own name, so the next start's rotation cannot reuse it.
void keepFatalLog(LogState& s)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss-zzz"));
    if (s.file.isOpen()) s.file.close();
    moveAside(s.path, s.dir, QStringLiteral("logFatal") + stamp, QStringLiteral(".txt"));
}

} // namespace

namespace logmanager {
QString freeName(const QString& dir, const QString& stem, const QString& ext)
{
    const QDir d(dir);
    QString name = stem + ext;
    for (int i = 1; d.exists(name); ++i) name = stem + QLatin1Char('_') + QString::number(i) + ext;
    return name;
}

void setLockedHook(LockedHook hook) { gLockedHook.store(hook); }
void setCrashHook(CrashHook hook) { gCrashHook.store(hook); }

const QLoggingCategory& peerLog()
{
    static const QLoggingCategory category("moldeye.peer");
    return category;
}

void setLimits(const Limits& limits)
{
    gLimits = limits;
    if (gState) {
        QMutexLocker lock(&gState->mutex);
        gState->limits = limits;
    }
}

void setClock(Clock clock) { gClock.store(clock); }
}

LogManager::LogManager(QObject* parent, const QString& logDir, const QString& stdoutDir) : QObject(parent)
{
    __instance = this;
    if (!gState) gState = new LogState;
    const QString dir = withSlash(logDir);
    gState->dir = dir;
    gState->path = dir + QStringLiteral("log.txt");
    gState->limits = gLimits;
    gState->fileBytes = 0;
    gState->day = QDate();
    if (gState->file.isOpen()) gState->file.close();
    gState->file.setFileName(gState->path);

    QDir().mkpath(dir);
    // The previous run's log keeps the time of this start as its name.
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
    if (QFileInfo::exists(gState->path)) {
        moveAside(gState->path, dir, now, QStringLiteral(".txt"));
        ::sync();
    }
    const QFileInfoList logs =
        QDir(dir).entryInfoList({QStringLiteral("*.log")}, QDir::Files | QDir::Hidden, QDir::Time);
    for (const QFileInfo& f : logs) {
        if (!f.exists()) continue;
        moveAside(f.absoluteFilePath(), dir,
                  QStringLiteral("glog_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")),
                  QStringLiteral(".txt"));
        ::sync();
    }
    prune(dir, 50);
    if (!stdoutDir.isEmpty()) prune(withSlash(stdoutDir), 10);

    qInstallMessageHandler(&LogManager::outputMessage);
    installCrashHandlers();
}

void LogManager::installCrashHandlers()
{
    // A stack overflow leaves no stack for the handler itself: without a stack of its own the crash
    // report never ran and the process died without a word. The report (log lines, backtrace,
    // demangling) runs on this one instead. It serves the thread that built the log manager, the
    // GUI thread, where the detection and the screens run.
    static const size_t kAltStackSize = 1024 * 1024;
    static char* altStack = static_cast<char*>(std::malloc(kAltStackSize));
    if (altStack) {
        stack_t ss{};
        ss.ss_sp = altStack;
        ss.ss_size = kAltStackSize;
        ss.ss_flags = 0;
        if (::sigaltstack(&ss, nullptr) != 0) qWarning("log: no separate stack for the crash report");
    }
    for (int sig : {SIGSEGV, SIGABRT, SIGFPE}) {
        struct sigaction sa {};
        sa.sa_handler = &LogManager::sigcrash;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_ONSTACK | SA_RESTART;
        ::sigaction(sig, &sa, nullptr);
    }
}

LogManager::~LogManager() = default;

void LogManager::outputMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const char* letter = "D";
    switch (type) {
    case QtDebugMsg: letter = "D"; break;
    case QtWarningMsg: letter = "W"; break;
    case QtCriticalMsg: letter = "E"; break;
    case QtFatalMsg: letter = "F"; break;
    case QtInfoMsg: letter = "I"; break;
    }
    const QString stamp = QDateTime::currentDateTime().toString(kTimeFormat);
    const QByteArray line = formatLine(letter, stamp, context.file, context.line, message);

    if (type == QtDebugMsg) {
        writeAll(STDERR_FILENO, line);
        return;
    }
    LogState* s = gState;
    if (!s) {  // no log manager yet: nothing may be lost, so say it on stderr
        writeAll(STDERR_FILENO, line);
        return;
    }
    const bool peer = context.category && std::strcmp(context.category, logmanager::peerLog().categoryName()) == 0;
    if (tHoldsLogLock) {
        // A crash report from inside our own write: the lock is ours already, waiting would hang.
        writeLine(*s, line, stamp);
        if (type == QtFatalMsg) keepFatalLog(*s);
        return;
    }
    s->mutex.lock();
    tHoldsLogLock = true;
    if (const logmanager::LockedHook hook = gLockedHook.load()) hook();
    if (roomFor(*s, line, type, peer, stamp)) writeLine(*s, line, stamp);
    if (type == QtFatalMsg) keepFatalLog(*s);
    tHoldsLogLock = false;
    s->mutex.unlock();
}

void LogManager::sigcrash(int signal)
{
    // The machine first: whatever the report costs, it is left safe.
    if (const logmanager::CrashHook hook = gCrashHook.load()) hook();
    std::signal(signal, SIG_DFL);
    // The report goes straight to our handler: Qt refuses to re-enter a message handler on a thread that
    // is already inside one, and the crash may have hit in the middle of a log write.
    const QMessageLogContext none;
    auto critical = [&none](const QString& text) { outputMessage(QtCriticalMsg, none, text); };
    const QString stars(105, QLatin1Char('*'));
    critical(QStringLiteral("\n"));
    critical(stars);
    critical(QStringLiteral("crashed!!!----") + QString::number(signal));

    void* frames[1024];
    const int count = backtrace(frames, 1024);
    char** symbols = backtrace_symbols(frames, count);
    size_t bufferSize = 200;
    char* buffer = static_cast<char*>(std::malloc(bufferSize));
    const QRegularExpression frameRe(QStringLiteral("\\S+\\(((\\S+)\\+\\S+)\\)\\s\\S+"));
    for (int i = 0; symbols && i < count; ++i) {
        const QString frame = QString::fromLocal8Bit(symbols[i]);
        QString entry;
        QDebug(&entry) << "org" << i << ":" << frame;
        critical(entry.trimmed());
        const QRegularExpressionMatch m = frameRe.match(frame);
        if (m.hasMatch() && m.capturedTexts().size() == 3 && buffer) {
            int status = -1;
            const QByteArray mangled = m.captured(2).toLocal8Bit();
            char* out = abi::__cxa_demangle(mangled.constData(), buffer, &bufferSize, &status);
            if (status == 0 && out) {
                buffer = out;
                critical(QString::number(i) + QLatin1Char(' ') + QString::fromLocal8Bit(out));
            }
        }
    }
    std::free(buffer);
    std::free(symbols);
    outputMessage(QtFatalMsg, none, stars);
    // A fatal message ends the process; the abort enters here once more with SIGABRT, whose report goes
    // to a second fatal log, and then the default action ends it.
    std::abort();
}

#include "app/logmanager.h"
#include "tests/support/fulldisk.h"
#include "tests/support/tempworkdir.h"
#include "tests/support/eventwait.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QtDebug>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <vector>

namespace {
const QString kLogDir = QStringLiteral("cnt_net/workspace/LOG/");
const QRegularExpression kLine(QStringLiteral("^\\[([DWEFI])(\\d+) \\d{8}-\\d{6}\\.\\d{3} :0\\] (.*)$"));

// Each test gets a fresh working directory and leaves the process's handlers as it found them.
class LogTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        qInstallMessageHandler(nullptr);
        std::signal(SIGSEGV, SIG_DFL);
        std::signal(SIGABRT, SIG_DFL);
        std::signal(SIGFPE, SIG_DFL);
    }
    QStringList logLines() const
    {
        return QString::fromUtf8(wd.read(kLogDir + QStringLiteral("log.txt"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList logFiles(const QString& filter = QStringLiteral("*")) const
    {
        return QDir(wd.file(kLogDir)).entryList({filter}, QDir::Files | QDir::Hidden, QDir::Name);
    }
    void touch(const QString& relative, const QByteArray& bytes, const QDateTime& when) const
    {
        ASSERT_TRUE(wd.write(relative, bytes));
        QFile f(wd.file(relative));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    TempWorkDir wd;
};

void expectHeader(const QStringList& lines)
{
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], QString(57, QLatin1Char('*')));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^create newlog version 17\\.0\\.4\\.12 \\d{8}-\\d{6}\\.\\d{3}$"))
                    .match(lines[1])
                    .hasMatch())
        << lines[1].toStdString();
}
}

TEST_F(LogTest, LineFormatNumbersAndRouting)
{
    new LogManager(nullptr);
    testing::internal::CaptureStderr();
    qInfo() << "application" << "2.5.0" << " release";
    qWarning("warn %d", 1);
    qDebug("only on stderr");
    qCritical("critical");
    const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());

    const QStringList lines = logLines();
    expectHeader(lines);
    ASSERT_EQ(lines.size(), 5);
    const QRegularExpressionMatch info = kLine.match(lines[2]);
    ASSERT_TRUE(info.hasMatch()) << lines[2].toStdString();
    EXPECT_EQ(info.captured(1), QStringLiteral("I"));
    EXPECT_EQ(info.captured(3), QStringLiteral("application 2.5.0  release"));
    const int first = info.captured(2).toInt();
    const QRegularExpressionMatch warn = kLine.match(lines[3]);
    const QRegularExpressionMatch crit = kLine.match(lines[4]);
    ASSERT_TRUE(warn.hasMatch() && crit.hasMatch());
    EXPECT_EQ(warn.captured(1) + warn.captured(2), QStringLiteral("W%1").arg(first + 1));
    EXPECT_EQ(warn.captured(3), QStringLiteral("warn 1"));
    // The debug message took number first + 2 although it never reached the file.
    EXPECT_EQ(crit.captured(1) + crit.captured(2), QStringLiteral("E%1").arg(first + 3));

    const QRegularExpressionMatch dbg = kLine.match(err.trimmed());
    ASSERT_TRUE(dbg.hasMatch()) << err.toStdString();
    EXPECT_EQ(dbg.captured(1) + dbg.captured(2), QStringLiteral("D%1").arg(first + 2));
    EXPECT_EQ(dbg.captured(3), QStringLiteral("only on stderr"));
    EXPECT_FALSE(err.contains(QStringLiteral("warn 1")));
}

TEST_F(LogTest, LogRemovedWhileRunningStartsAgainWithHeader)
{
    new LogManager(nullptr);
    qWarning("first");
    ASSERT_TRUE(QFile::remove(wd.file(kLogDir + QStringLiteral("log.txt"))));
    qWarning("second");
    const QStringList lines = logLines();
    expectHeader(lines);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("] second")));
}

TEST_F(LogTest, RotationKeepsEveryOldLogAndPrunes)
{
    const QDateTime now = QDateTime::currentDateTime();
    // 60 old logs, one minute apart, and 15 files of other programs' output.
    for (int i = 0; i < 60; ++i)
        touch(kLogDir + QStringLiteral("old%1.txt").arg(i, 2, 10, QLatin1Char('0')), "old", now.addSecs(-3600 - 60 * i));
    for (int i = 0; i < 15; ++i)
        touch(QStringLiteral("cnt_net/workspace/log_stdout/out%1").arg(i, 2, 10, QLatin1Char('0')), "out",
              now.addSecs(-60 * i));
    touch(kLogDir + QStringLiteral("log.txt"), "previous run", now);
    // Several *.log files renamed in the same second must not overwrite each other.
    touch(kLogDir + QStringLiteral("a.log"), "A", now);
    touch(kLogDir + QStringLiteral("b.log"), "B", now);
    touch(kLogDir + QStringLiteral(".c.log"), "C", now);

    new LogManager(nullptr);

    EXPECT_FALSE(QFile::exists(wd.file(kLogDir + QStringLiteral("log.txt"))));
    const QStringList all = logFiles();
    EXPECT_EQ(all.size(), 50);
    // The four newest arrivals and the 46 newest old logs stay.
    EXPECT_TRUE(all.contains(QStringLiteral("old45.txt")));
    EXPECT_FALSE(all.contains(QStringLiteral("old46.txt")));
    const QStringList glogs = logFiles(QStringLiteral("glog_*.txt"));
    ASSERT_EQ(glogs.size(), 3);
    QSet<QByteArray> moved;
    for (const QString& g : glogs) moved << wd.read(kLogDir + g);
    EXPECT_EQ(moved, (QSet<QByteArray>{"A", "B", "C"}));
    const QStringList rotated = all.filter(QRegularExpression(QStringLiteral("^\\d{8}_\\d{6}(_\\d+)?\\.txt$")));
    ASSERT_EQ(rotated.size(), 1);
    EXPECT_EQ(wd.read(kLogDir + rotated[0]), QByteArray("previous run"));

    const QStringList out = QDir(wd.file(QStringLiteral("cnt_net/workspace/log_stdout"))).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(out.size(), 10);
    EXPECT_EQ(out.first(), QStringLiteral("out00"));
    EXPECT_EQ(out.last(), QStringLiteral("out09"));

    // Two starts within one second: the second start's rotation finds the first one's name taken.
    wd.write(kLogDir + QStringLiteral("log.txt"), "run two");
    const QString taken = rotated[0].left(15);
    wd.write(kLogDir + taken + QStringLiteral("_1.txt"), "also taken");
    EXPECT_EQ(logmanager::freeName(wd.file(kLogDir), taken, QStringLiteral(".txt")), taken + QStringLiteral("_2.txt"));
    EXPECT_EQ(logmanager::freeName(wd.file(kLogDir), QStringLiteral("free"), QStringLiteral(".txt")), QStringLiteral("free.txt"));
}

TEST_F(LogTest, ConcurrentWritersNeverTearALine)
{
    new LogManager(nullptr);
    constexpr int kThreads = 8, kEach = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) qWarning("thread %d message %d with some text to make the line longer", t, i);
        });
    for (auto& th : threads) th.join();

    const QStringList lines = logLines();
    expectHeader(lines);
    ASSERT_EQ(lines.size(), 2 + kThreads * kEach);
    QSet<int> numbers;
    int lowest = INT_MAX;
    const QRegularExpression text(QStringLiteral("^thread [0-7] message \\d+ with some text to make the line longer$"));
    for (int i = 2; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = kLine.match(lines[i]);
        ASSERT_TRUE(m.hasMatch() && text.match(m.captured(3)).hasMatch()) << lines[i].toStdString();
        numbers << m.captured(2).toInt();
        lowest = qMin(lowest, m.captured(2).toInt());
    }
    // Every message took its own number, and the numbers have no gaps.
    EXPECT_EQ(numbers.size(), kThreads * kEach);
    EXPECT_TRUE(numbers.contains(lowest + kThreads * kEach - 1));
}

// The crash paths run in a child process of their own, in this test's working directory.
namespace {
struct ChildRun {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::NormalExit;
};

ChildRun runChild(const QString& dir, const char* mode)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(LOG_CHILD), {QString::fromLatin1(mode)});
    ChildRun r;
    // A deadlocked crash report never ends: give up after a generous time and call it a hang.
    r.finished = processStarted(p, 30000) && processFinished(p, 30000);
    if (!r.finished) {
        p.kill();
        processFinished(p, 30000);
    }
    r.status = p.exitStatus();
    return r;
}
}

class CrashTest : public LogTest {
protected:
    // Contents of the fatal logs, oldest name first.
    QList<QString> fatalLogs() const
    {
        QList<QString> out;
        for (const QString& f : logFiles(QStringLiteral("logFatal*.txt")))
            out << QString::fromUtf8(wd.read(kLogDir + f));
        return out;
    }
    const QString stars = QString(105, QLatin1Char('*'));
};

TEST_F(CrashTest, FatalMessageKeepsTheRunsLog)
{
    const ChildRun r = runChild(wd.path(), "fatal");
    ASSERT_TRUE(r.finished) << "child hung";
    EXPECT_EQ(r.status, QProcess::CrashExit);
    EXPECT_FALSE(QFile::exists(wd.file(kLogDir + QStringLiteral("log.txt"))));
    const QList<QString> logs = fatalLogs();
    ASSERT_EQ(logs.size(), 2);
    // First the run with its fatal line, then the report of the abort that follows it.
    const QString& run = logs[0].contains(QStringLiteral("child up")) ? logs[0] : logs[1];
    const QString& abort = logs[0].contains(QStringLiteral("child up")) ? logs[1] : logs[0];
    EXPECT_TRUE(run.contains(QRegularExpression(QStringLiteral("\\[F\\d+ [^\\]]+\\] fatal on purpose\\n$"))));
    EXPECT_TRUE(abort.contains(QStringLiteral("] crashed!!!----6\n")));
}

TEST_F(CrashTest, SegmentationFaultIsReportedTwiceAndEnds)
{
    const ChildRun r = runChild(wd.path(), "segv");
    ASSERT_TRUE(r.finished) << "child hung";
    EXPECT_EQ(r.status, QProcess::CrashExit);
    EXPECT_TRUE(QFile::exists(wd.file(QStringLiteral("crash-hook-ran")))) << "the crash hook did not run";
    const QList<QString> logs = fatalLogs();
    ASSERT_EQ(logs.size(), 2);
    const QString& segv = logs[0].contains(QStringLiteral("crashed!!!----11")) ? logs[0] : logs[1];
    const QString& abort = logs[0].contains(QStringLiteral("crashed!!!----11")) ? logs[1] : logs[0];
    EXPECT_TRUE(segv.contains(QStringLiteral("child up")));
    EXPECT_TRUE(segv.contains(QStringLiteral("] org 0 : \"")));
    EXPECT_TRUE(segv.endsWith(QStringLiteral("] ") + stars + QLatin1Char('\n')));
    EXPECT_TRUE(segv.contains(QRegularExpression(QStringLiteral("\\[F\\d+ "))));
    EXPECT_TRUE(abort.contains(QStringLiteral("crashed!!!----6")));
    EXPECT_TRUE(abort.endsWith(QStringLiteral("] ") + stars + QLatin1Char('\n')));
}

// Mended: a stack overflow left the crash handler without a stack, and no report at all.
TEST_F(CrashTest, StackOverflowLeavesItsReport)
{
    const ChildRun r = runChild(wd.path(), "overflow");
    ASSERT_TRUE(r.finished) << "child hung";
    EXPECT_EQ(r.status, QProcess::CrashExit);
    QString all;
    for (const QString& l : fatalLogs()) all += l;
    EXPECT_TRUE(all.contains(QStringLiteral("child up")));
    EXPECT_TRUE(all.contains(QStringLiteral("crashed!!!----11")));
    EXPECT_TRUE(all.contains(QStringLiteral("] org 0 : \"")));
    EXPECT_TRUE(all.contains(stars + QLatin1Char('\n')));
}

TEST_F(CrashTest, CrashWhileHoldingTheLogLockDoesNotHang)
{
    const ChildRun r = runChild(wd.path(), "segv-in-write");
    ASSERT_TRUE(r.finished) << "crash report waited on its own lock";
    EXPECT_EQ(r.status, QProcess::CrashExit);
    QString all;
    for (const QString& l : fatalLogs()) all += l;
    EXPECT_TRUE(all.contains(QStringLiteral("crashed!!!----11")));
    EXPECT_TRUE(all.contains(QStringLiteral("crashed!!!----6")));
}

TEST_F(LogTest, LinesGoToStderrWhenTheLogFolderCannotBeWritten)
{
    // A plain file where the log folder belongs: not even root can write a log there.
    ASSERT_TRUE(wd.write(QStringLiteral("cnt_net/workspace/LOG"), QByteArray("in the way")));
    QProcess p;
    p.setWorkingDirectory(wd.path());
    p.start(QStringLiteral(LOG_CHILD), {QStringLiteral("quiet")});
    ASSERT_TRUE(processStarted(p, 30000) && processFinished(p, 30000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\[I\\d+ \\d{8}-\\d{6}\\.\\d{3} :0\\] child up")).match(err).hasMatch())
        << err.toStdString();
}

namespace {
QDateTime gLogNow;
QDateTime logNow() { return gLogNow; }

qint64 folderBytes(const QString& dir)
{
    qint64 n = 0;
    for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::Files)) n += f.size();
    return n;
}
} // namespace

// A peer that makes the station log without end: every file stays under its size, the day's log
// under its budget, the station's own lines all still there while lines about peers stop at their
// half, one line says so, and the next day starts afresh.
TEST_F(LogTest, SizeCapsPerFileAndPerDayKeepTheStationsOwnLines)
{
    gLogNow = QDateTime(QDate(2026, 5, 1), QTime(10, 0));
    logmanager::setClock(&logNow);
    logmanager::setLimits({8 * 1024, 64 * 1024});
    new LogManager(nullptr);
    const QString dir = wd.file(kLogDir);
    int own = 0;
    for (int i = 0; i < 4000; ++i) {
        qCInfo(logmanager::peerLog()) << "--RecvMsg datagram" << i << "from a peer that never stops talking";
        if (i % 40 == 0) qWarning("station line %d", own++);
    }
    QString all;
    for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::Files, QDir::Name)) {
        EXPECT_LE(f.size(), 8 * 1024) << f.fileName().toStdString();
        QFile file(f.absoluteFilePath());
        file.open(QIODevice::ReadOnly);
        all += QString::fromUtf8(file.readAll());
    }
    EXPECT_LE(folderBytes(dir), 64 * 1024 + 8 * 1024);
    EXPECT_GT(QDir(dir).entryList(QDir::Files).size(), 4) << "log.txt went aside when full";
    for (int k = 0; k < own; ++k) EXPECT_TRUE(all.contains(QStringLiteral("] station line %1\n").arg(k))) << k;
    const int peerLines = all.count(QStringLiteral("--RecvMsg datagram"));
    EXPECT_GT(peerLines, 100);
    EXPECT_LT(peerLines, 4000 / 2);
    EXPECT_EQ(all.count(QStringLiteral("log: today's log is full, lines about peers are left out until tomorrow")), 1);

    // The next day: peers are heard again, and what was left out is counted.
    gLogNow = gLogNow.addDays(1);
    qCInfo(logmanager::peerLog()) << "--RecvMsg a new day";
    const QString today = QString::fromUtf8(wd.read(kLogDir + QStringLiteral("log.txt")));
    EXPECT_TRUE(today.contains(QStringLiteral("--RecvMsg a new day")));
    EXPECT_TRUE(today.contains(QRegularExpression(QStringLiteral("log: yesterday's log was full: \\d+ lines about peers and 0 others left out"))));
    logmanager::setClock(nullptr);
    logmanager::setLimits({});
}

// Mended: on a full disk the log stopped in the middle of a line and nothing said so. A line the
// disk cannot take whole is cut back out of the file (never half a line), stderr is told why and
// gets the line, and once there is room again the file says how many lines went to stderr only.
TEST_F(LogTest, AFullDiskLeavesNoHalfLineAndTellsStderr)
{
    FullDisk disk(wd.file(QStringLiteral("cnt_net/workspace/LOG")), 64);
    ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
    new LogManager(nullptr);
    qWarning("before the disk filled up");
    ASSERT_TRUE(disk.fill());
    // Far longer than what is left of the log's last page: the first part would fit.
    const QString longLine = QStringLiteral("a long line ") + QString(6000, QLatin1Char('x')) + QStringLiteral(" end");
    testing::internal::CaptureStderr();
    qWarning().noquote() << longLine;
    const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());

    const QByteArray file = wd.read(kLogDir + QStringLiteral("log.txt"));
    EXPECT_TRUE(file.endsWith('\n')) << "half a line in the log: ..." << file.right(60).toStdString();
    EXPECT_FALSE(file.contains("a long line")) << "a cut line stays in the log";
    EXPECT_TRUE(err.contains(QStringLiteral("takes no more lines (No space left on device)"))) << err.left(300).toStdString();
    EXPECT_TRUE(err.contains(longLine + QStringLiteral("\n")));

    // A short line still fits in what the cut gave back; then the disk has room again.
    qWarning("a short line");
    disk.release();
    qWarning("room again");
    const QStringList lines = logLines();
    expectHeader(lines);
    ASSERT_EQ(lines.size(), 6) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("] before the disk filled up")));
    EXPECT_TRUE(kLine.match(lines[3]).hasMatch()) << lines[3].toStdString();
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("] log: 1 lines before this one went to standard error only")));
    EXPECT_TRUE(lines[4].endsWith(QStringLiteral("] a short line")));
    EXPECT_TRUE(lines[5].endsWith(QStringLiteral("] room again")));
}

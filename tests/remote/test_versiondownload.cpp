// The version library against a real HTTP server on loopback (python3 -m http.server, in the test's
// own network namespace) serving directory listings like the update server's, and archives.
// Backups run real tar, but only on a temporary installation tree.
#include "app/languagetable.h"
#include "platform/overrides.h"
#include "platform/shellrunner.h"
#include "platform/tavv.h"
#include "remote/packagecheck.h"
#include "remote/packagewait.h"
#include "remote/updatepackage.h"
#include "remote/versiondownloaddialog.h"
#include "tests/support/eventwait.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/netnsrig.h"
#include "tests/support/processusage.h"
#include "tests/support/tempworkdir.h"
#include "tests/support/updatepeer.h"

#include "widgets/slider.h"
#include "widgets/valuewidgets.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

static ::testing::Environment* const gGuard = ::testing::AddGlobalTestEnvironment(new NetnsGuard);

namespace {

constexpr int kPort = 10440;

QMutex gLogMutex;
QStringList gLog;
void collectLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    QMutexLocker lock(&gLogMutex);
    gLog << text;
}

struct Entry {
    QString name; // "AOI/" for a directory
    qint64 size = 0;
};

// A listing page as the update server writes it: CRLF lines, a heading, "../", one line per entry
// with the name, blanks, a date and a size (a dash for a directory), between <hr> rulers.
QByteArray listingPage(const QString& path, const QList<Entry>& entries)
{
    QString page = QStringLiteral("<html>\r\n<head><title>Index of %1</title></head>\r\n<body>\r\n<h1>Index of %1</h1><hr><pre>"
                                  "<a href=\"../\">../</a>\r\n").arg(path);
    for (const Entry& e : entries) {
        const bool dir = e.name.endsWith(QLatin1Char('/'));
        page += QStringLiteral("<a href=\"%1\">%1</a>%2 12-Dec-2026 10:00 %3\r\n")
                    .arg(e.name, QString(qMax(1, 50 - e.name.size()), QLatin1Char(' ')),
                         dir ? QStringLiteral("                  -") : QString::number(e.size).rightJustified(20));
    }
    page += QStringLiteral("</pre><hr></body>\r\n</html>\r\n");
    return page.toUtf8();
}

QByteArray package(const char* kind) { return updatePeerPackage(kind); }

struct BoxSeen {
    int mode;
    QString text;
};

class VersionLibrary : public ::testing::Test {
protected:
    static QTemporaryDir* srv;
    static QProcess* server;
    static int caseNo;

    static void SetUpTestSuite()
    {
        fillLanguageTable();
        qInstallMessageHandler(collectLog);
        srv = new QTemporaryDir;
        server = new QProcess;
        server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server->start(QStringLiteral("python3"), {updatePeerScript(), QStringLiteral("serve"), QString::number(kPort), srv->path()});
        processStarted(*server, 10000);
        // python's start takes seconds on a busy machine: every test after an early give-up
        // found no server. The bound only ends a failure (a server that exited ends it at once).
        const LoadClock t;
        bool listening = false;
        while (!listening && !t.hasPassed(60000)) {
            server->waitForFinished(0);  // takes note of an exit
            if (server->state() == QProcess::NotRunning) break;
            QTcpSocket s;
            s.connectToHost(QStringLiteral("127.0.0.1"), kPort);
            listening = s.waitForConnected(200);
            if (!listening) QThread::msleep(50);
        }
        ASSERT_TRUE(listening) << "the update server does not listen";
    }
    static void TearDownTestSuite()
    {
        server->kill();
        processFinished(*server, 5000);
        delete server;
        delete srv;
        qInstallMessageHandler(nullptr);
    }

    void SetUp() override
    {
        ASSERT_EQ(server->state(), QProcess::Running) << "python3 http.server did not start";
        gShowW = 1024;
        gShowH = 768;
        work.reset();
        work.reset(new TempWorkDir);
        install = work->file(QStringLiteral("root/bin-AOI"));
        QDir().mkpath(install);
        work->write(QStringLiteral("root/bin-AOI/moldeye"), QByteArray("program"));
        qputenv("MOLDEYE_INSTALL_DIR", install.toLocal8Bit());
        root = QStringLiteral("/case%1/monitor/").arg(++caseNo);
        qputenv("MOLDEYE_UPDATE_ROOT", url(root).toUtf8());
        VersionDownloadDialog::setBoxAnswer([this](v_SelectBox& box) {
            boxes.append(BoxSeen{box.mode(), box.text()});
            return answers.isEmpty() ? 1 : answers.takeFirst();
        });
        QMutexLocker lock(&gLogMutex);
        gLog.clear();
    }
    void TearDown() override
    {
        VersionDownloadDialog::setBoxAnswer(nullptr);
        ShellRunner::setInstance(nullptr);
        qunsetenv("MOLDEYE_INSTALL_DIR");
        qunsetenv("MOLDEYE_UPDATE_ROOT");
        work.reset();
    }

    static QString url(const QString& path) { return QStringLiteral("http://127.0.0.1:%1%2").arg(kPort).arg(path); }
    // Serves `bytes` at `path` (below the test's own root when relative).
    void serve(const QString& path, const QByteArray& bytes)
    {
        const QString file = srv->path() + (path.startsWith(QLatin1Char('/')) ? path : root + path);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void serveListing(const QString& dir, const QList<Entry>& entries)
    {
        serve(dir + QStringLiteral("index.html"), listingPage(root + dir, entries));
    }
    // The usual tree: root lists AOI/, AOI lists V17/, V17 holds the archives.
    void serveV17(const QList<QPair<QString, QByteArray>>& archives)
    {
        serveListing(QString(), {{QStringLiteral("AOI/")}});
        serveListing(QStringLiteral("AOI/"), {{QStringLiteral("V17/")}});
        QList<Entry> files;
        for (const auto& a : archives) {
            files.append({a.first, a.second.size()});
            serve(QStringLiteral("AOI/V17/") + a.first, a.second);
        }
        serveListing(QStringLiteral("AOI/V17/"), files);
    }
    QStringList installFiles() const { return QDir(install).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    QStringList backups() const
    {
        return QDir(work->file(QStringLiteral("root"))).entryList({QStringLiteral("bin-AOI-*")}, QDir::Files, QDir::Name);
    }
    static QStringList log(const QString& text)
    {
        QMutexLocker lock(&gLogMutex);
        return gLog.filter(text);
    }
    static bool allEnabled(VersionDownloadDialog& d)
    {
        if (!d.exitButton()->isEnabled()) return false;
        for (QButtonGroup* g : d.groups)
            for (QAbstractButton* b : g->buttons())
                if (!b->isEnabled()) return false;
        return true;
    }

    std::unique_ptr<TempWorkDir> work;
    QString install;
    QString root;
    QList<BoxSeen> boxes;
    QList<int> answers;
};

QTemporaryDir* VersionLibrary::srv = nullptr;
QProcess* VersionLibrary::server = nullptr;
int VersionLibrary::caseNo = 0;

} // namespace

TEST(UpdateOverrides, DefaultsAreTheStationsOwn)
{
    const QByteArray rootWas = qgetenv("MOLDEYE_UPDATE_ROOT"), dirWas = qgetenv("MOLDEYE_INSTALL_DIR");
    qunsetenv("MOLDEYE_UPDATE_ROOT");
    qunsetenv("MOLDEYE_INSTALL_DIR");
    EXPECT_TRUE(overrides::updateRoot().startsWith(QLatin1String("http://")));
    EXPECT_TRUE(overrides::updateRoot().endsWith(QLatin1String(":10440/monitor/"))) << overrides::updateRoot().toStdString();
    EXPECT_EQ(overrides::installDir(), QStringLiteral("/root/bin-AOI"));
    if (!rootWas.isEmpty()) qputenv("MOLDEYE_UPDATE_ROOT", rootWas);
    if (!dirWas.isEmpty()) qputenv("MOLDEYE_INSTALL_DIR", dirWas);
}

TEST(UpdatePackage, PackageNames)
{
    const struct {
        const char* version;
        const char* package;
    } cases[] = {
        {"V17.0.4.12.tar.gz", "newupdate.tar.gz"},
        {"V17.0.4.12.tar", "newupdate.tar"},
        {"v17-a.rar", "newupdate.rar"},
        {"V17.1.tar.xz", "newupdate.tar.xz"},
        {"V17.1", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(updatepackage::packageName(QLatin1String(c.version)), QLatin1String(c.package)) << c.version;
}

// Root -> AOI (a directory) -> V17 (followed from the page's own address) -> the archive, which
// gives a button for each archive suffix it carries.
TEST_F(VersionLibrary, CrawlFollowsDirectoriesIntoV17)
{
    serveV17({{QStringLiteral("V17.0.4.12.tar.gz"), QByteArray("x")}});
    VersionDownloadDialog d(nullptr);
    EXPECT_TRUE(d.reachable);
    EXPECT_EQ(d.directoryNames, QStringList{QStringLiteral("AOI")});
    EXPECT_EQ(d.groupTitles, d.directoryNames);
    ASSERT_EQ(d.versionGroups.size(), 1);
    EXPECT_EQ(d.versionGroups[0].first, (QStringList{QStringLiteral("V17.0.4.12.tar.gz"), QStringLiteral("V17.0.4.12.tar")}));
    EXPECT_EQ(d.versionGroups[0].second, (QStringList{url(root + QStringLiteral("AOI/V17/V17.0.4.12.tar.gz")),
                                                      url(root + QStringLiteral("AOI/V17/V17.0.4.12.tar"))}));
    ASSERT_EQ(d.groups.size(), 1);
    EXPECT_EQ(d.groups[0]->buttons().size(), 2);
    EXPECT_EQ(d.groups[0]->button(1)->text(), QStringLiteral("V17.0.4.12.tar"));
    EXPECT_EQ(d.size(), QSize(700, 500));
}

TEST_F(VersionLibrary, OnlyArchivesOfVersion17GiveButtons)
{
    const struct {
        const char* file;
        QStringList names;
    } cases[] = {
        {"V16.2.tar.gz", {}},
        {"x-V17.tar.gz", {}},
        {"v17-a.rar", {QStringLiteral("v17-a.rar")}},
        {"V17.3.tar", {QStringLiteral("V17.3.tar")}},
        {"V17-notes.txt", {}},
    };
    for (const auto& c : cases) {
        SetUp(); // a root of its own for each file
        serveListing(QString(), {{QLatin1String(c.file), 10}});
        VersionDownloadDialog d(nullptr);
        if (c.names.isEmpty()) {
            EXPECT_TRUE(d.versionGroups.isEmpty()) << c.file;
        } else {
            ASSERT_EQ(d.versionGroups.size(), 1) << c.file;
            EXPECT_EQ(d.versionGroups[0].first, c.names) << c.file;
        }
    }
}

// 15 versions: pages of 7, 7 and 1 on the large dialog. The small one (1024 screen, 700 x 500)
// holds three rows above its page buttons, so there the pages are of 3.
TEST_F(VersionLibrary, FifteenVersionsInPages)
{
    serveListing(QString(), {{QStringLiteral("AOI/")}});
    QList<Entry> files;
    for (int i = 0; i < 15; ++i) files.append({QStringLiteral("V17.0.%1.rar").arg(i), 5});
    serveListing(QStringLiteral("AOI/"), files);
    const struct {
        int screenW;
        QList<QList<int>> pages;
    } cases[] = {
        {1920, {{0, 1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12, 13}, {14}}},
        {1024, {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}, {12, 13, 14}}},
    };
    for (const auto& c : cases) {
        gShowW = c.screenW;
        VersionDownloadDialog d(nullptr);
        ASSERT_EQ(d.groups.size(), 1);
        const int last = c.pages.size() - 1;
        EXPECT_EQ(d.pageCount, QList<int>{c.pages.size()});
        const auto shown = [&] {
            QList<int> ids;
            for (QAbstractButton* b : d.groups[0]->buttons())
                if (!b->isHidden()) ids.append(d.groups[0]->id(b));
            std::sort(ids.begin(), ids.end());
            return ids;
        };
        const int x = d.width() / 6 - 100;
        d.lastPageButtons()->button(0)->click(); // already on the first page
        EXPECT_EQ(d.currentPage, QList<int>{0});
        for (int p = 0; p <= last; ++p) {
            EXPECT_EQ(shown(), c.pages[p]) << c.screenW << " page " << p;
            const QRect lowest = d.groups[0]->button(c.pages[p].last())->geometry();
            EXPECT_EQ(lowest, QRect(x, 180 + 80 * (c.pages[p].size() - 1), 200, 50));
            // Every button of a page can be pressed: none reaches the page buttons.
            EXPECT_LE(lowest.bottom(), d.nextPageButtons()->button(0)->geometry().top()) << c.screenW;
            d.nextPageButtons()->button(0)->click();
        }
        EXPECT_EQ(d.currentPage, QList<int>{last}); // "下一页" on the last page stays
        EXPECT_EQ(shown(), c.pages[last]);
        d.slotToNextPage(1); // a column without versions
        d.slotToLastPage(1);
        EXPECT_EQ(d.currentPage, QList<int>{last});
        d.lastPageButtons()->button(0)->click();
        EXPECT_EQ(shown(), c.pages[last - 1]);
    }
}

// A server that takes the connection and never answers: the listing wait ends after its guard.
TEST_F(VersionLibrary, SilentServerMakesTheLibraryUnreachable)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(kPort + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    qputenv("MOLDEYE_UPDATE_ROOT", QStringLiteral("http://127.0.0.1:%1/monitor/").arg(kPort + 1).toUtf8());
    QElapsedTimer t;
    t.start();
    const LoadClock quiet;
    VersionDownloadDialog d(nullptr);
    const qint64 took = t.elapsed();
    const qint64 tookQuiet = quiet.elapsed();
    ::close(fd);
    EXPECT_FALSE(d.reachable);
    EXPECT_GE(took, 900);
    EXPECT_LT(tookQuiet, 3000) << took << " ms, on the LoadClock";
    EXPECT_FALSE(log(QStringLiteral("error")).isEmpty());
}

TEST_F(VersionLibrary, MissingOrBrokenListingsAddNothing)
{
    { // nothing served at the root: 404
        VersionDownloadDialog d(nullptr);
        EXPECT_TRUE(d.reachable);
        EXPECT_TRUE(d.directoryNames.isEmpty());
        EXPECT_TRUE(d.versionGroups.isEmpty());
    }
    SetUp();
    serve(QStringLiteral("index.html"), "<html><body>V17.1.tar.gz</p></body></html>");
    VersionDownloadDialog d(nullptr);
    EXPECT_TRUE(d.versionGroups.isEmpty());
    EXPECT_FALSE(log(QStringLiteral("Error: Parse error at line ")).isEmpty());
}

// A listing that names a directory whose page names it again: every page is fetched once.
TEST_F(VersionLibrary, ListingThatNamesItselfEnds)
{
    serveListing(QString(), {{QStringLiteral("AOI/")}});
    serveListing(QStringLiteral("AOI/"), {{QStringLiteral("AOI/")}, {QStringLiteral("BOX/")}});
    serveListing(QStringLiteral("BOX/"), {{QStringLiteral("AOI/")}, {QStringLiteral("V17.2.rar"), 3}});
    serve(QStringLiteral("BOX/V17.2.rar"), "abc");
    VersionDownloadDialog d(nullptr);
    EXPECT_EQ(d.directoryNames, (QStringList{QStringLiteral("AOI"), QStringLiteral("BOX")}));
    ASSERT_EQ(d.versionGroups.size(), 1);
    EXPECT_EQ(d.versionGroups[0].first, QStringList{QStringLiteral("V17.2.rar")});
}

// Servers that list without end. Each ends within the crawl's bounds (depth, count, time, the
// size of a page, the number of versions) in one event loop of its own: the level of nested event
// loops, sampled all along, never passes 1; and the process's memory stays where it was.
TEST_F(VersionLibrary, EndlessListingsAreFollowedWithinBounds)
{
    using D = VersionDownloadDialog;
    const struct {
        const char* name;
        const char* endless;  // the root's ".endless" (updatepeer.py)
        int listings;         // pages fetched; -1: fewer than the count bound
        int deepest;          // -1: not checked
        int versions;         // version buttons; -1: none
        const char* bound;    // the bound that ended it, as the log names it
    } cases[] = {
        {"every page one new directory", "dirs 1", D::kMaxDepth + 1, D::kMaxDepth, -1, "depth"},
        {"every page five new directories", "dirs 5", D::kMaxListings, D::kMaxDepth, -1, "count"},
        {"every page slow, five new directories", "dirs 5 0.4", -1, D::kMaxDepth, -1, "time"},
        {"a page without end", "body", 1, 0, -1, "page size"},
        {"five thousand versions", "versions 5000", 1, 0, D::kMaxVersions, "version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        serve(QStringLiteral(".endless"), c.endless);
        const qint64 before = residentBytes();
        qint64 peak = before;
        int deepestLoop = 0;
        QTimer sample;
        QObject::connect(&sample, &QTimer::timeout, [&] {
            peak = qMax(peak, residentBytes());
            deepestLoop = qMax(deepestLoop, QThread::currentThread()->loopLevel());
        });
        sample.start(10);
        QElapsedTimer took;
        took.start();
        VersionDownloadDialog d(nullptr);
        const qint64 ms = took.elapsed();
        sample.stop();
        const D::CrawlStats& st = d.crawlStats();
        std::printf("%s: %d listings, %d levels deep, %lld ms, resident memory %+lld kB, event loop level %d\n", c.name,
                    st.listings, st.deepest, static_cast<long long>(ms), static_cast<long long>((peak - before) / 1024), deepestLoop);
        EXPECT_TRUE(st.bounded);
        // Said once for each bound met; the one that ended the crawl among them.
        const QStringList bounded = log(QStringLiteral("listings followed no further"));
        EXPECT_EQ(bounded.size(), QSet<QString>(bounded.begin(), bounded.end()).size()) << bounded.join('|').toStdString();
        EXPECT_EQ(bounded.filter(QStringLiteral(": %1 bound reached").arg(QLatin1String(c.bound))).size(), 1) << bounded.join('|').toStdString();
        if (c.listings >= 0) {
            EXPECT_EQ(st.listings, c.listings);
        } else {
            EXPECT_LT(st.listings, D::kMaxListings);
        }
        if (c.deepest >= 0) {
            EXPECT_EQ(st.deepest, c.deepest);
        }
        EXPECT_LE(st.deepest, D::kMaxDepth);
        int versions = 0;
        for (const auto& g : d.versionGroups) versions += g.first.size();
        EXPECT_EQ(versions, qMax(0, c.versions));
        EXPECT_EQ(d.directoryNames.size(), qMax(0, st.listings - 1));
        EXPECT_LE(deepestLoop, 1) << "an event loop inside another one";
        EXPECT_LT(ms, D::kCrawlMs + loadScaledMs(3000));
        EXPECT_LT(peak - before, qint64(24) << 20) << "resident memory grew by " << (peak - before) << " bytes";
    }
}

// The whole road: confirm, download, backup with real tar on the temporary installation, the
// package holds exactly the served bytes, older package and backup go afterwards.
TEST_F(VersionLibrary, DownloadStoresExactlyTheServedBytesAfterABackup)
{
    const QByteArray archive = package("random1m.tar.gz");
    serveV17({{QStringLiteral("V17.0.4.12.tar.gz"), archive}});
    work->write(QStringLiteral("root/bin-AOI/newupdate.rar"), "old package");
    work->write(QStringLiteral("root/bin-AOI-2020-01-01-00:00:00.tar.gz"), "old backup");
    work->write(QStringLiteral("root/bin-AOI-notes.txt"), "not a backup");
    SystemShellRunner real;
    ShellRunner::setInstance(&real);
    VersionDownloadDialog d(nullptr);
    ASSERT_EQ(d.groups.size(), 1);
    d.groups[0]->button(0)->click();

    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].mode, 2);
    EXPECT_EQ(boxes[0].text, QStringLiteral("是否开始下载该版本?"));
    EXPECT_EQ(boxes[1].mode, 1);
    EXPECT_EQ(boxes[1].text, QStringLiteral("下载成功\n重启后自动更新"));
    EXPECT_EQ(installFiles(), (QStringList{QStringLiteral("moldeye"), QStringLiteral("newupdate.tar.gz")}));
    QFile package(install + QStringLiteral("/newupdate.tar.gz"));
    ASSERT_TRUE(package.open(QIODevice::ReadOnly));
    EXPECT_TRUE(package.readAll() == archive);
    const QStringList made = backups();
    ASSERT_EQ(made.size(), 2) << made.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(made[1], QStringLiteral("bin-AOI-notes.txt"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^bin-AOI-\\d{4}-\\d\\d-\\d\\d-\\d\\d:\\d\\d:\\d\\d\\.tar\\.gz$")).match(made[0]).hasMatch()) << made[0].toStdString();
    QProcess list;
    list.start(QStringLiteral("tar"), {QStringLiteral("-tzf"), work->file(QStringLiteral("root/") + made[0])});
    ASSERT_TRUE(processFinished(list, 10000));
    const QString listed = QString::fromUtf8(list.readAllStandardOutput());
    EXPECT_TRUE(listed.contains(QLatin1String("bin-AOI/newupdate.rar"))) << listed.toStdString();
    EXPECT_TRUE(listed.contains(QLatin1String("bin-AOI/moldeye")));
    // The package waited in the installation while the backup was made: it is not in the backup.
    EXPECT_FALSE(listed.contains(QLatin1String(".incoming-"))) << listed.toStdString();
    EXPECT_TRUE(allEnabled(d));
}

// A disk that takes only part of the package (the file size limit makes the kernel refuse the
// rest, as a full disk does): failure shown, nothing half-written, older package and backup kept.
TEST_F(VersionLibrary, ShortWriteIsAFailureAndLeavesNothingBehind)
{
    serveV17({{QStringLiteral("V17.0.4.12.tar.gz"), package("random1m.tar.gz")}});
    work->write(QStringLiteral("root/bin-AOI/newupdate.rar"), "old package");
    work->write(QStringLiteral("root/bin-AOI-2020-01-01-00:00:00.tar.gz"), "old backup");
    SystemShellRunner real;
    ShellRunner::setInstance(&real);
    VersionDownloadDialog d(nullptr);
    ASSERT_EQ(d.groups.size(), 1);

    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = was;
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    d.groups[0]->button(0)->click();
    ::setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, oldSignal);

    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1].text, QStringLiteral("下载失败"));
    EXPECT_EQ(installFiles(), (QStringList{QStringLiteral("moldeye"), QStringLiteral("newupdate.rar")}));
    EXPECT_EQ(work->read(QStringLiteral("root/bin-AOI/newupdate.rar")), QByteArray("old package"));
    EXPECT_TRUE(backups().contains(QStringLiteral("bin-AOI-2020-01-01-00:00:00.tar.gz")));
    EXPECT_TRUE(allEnabled(d));
}

// Real tar on the temporary tree, with the exit status the test chooses: 1 is tar's "a file
// changed while read" (the live log), which still leaves a whole archive.
class TarWithStatus : public SystemShellRunner {
public:
    TarWithStatus(bool runTar, int status) : runTar_(runTar), status_(status) {}
    int run(const QString& command) override
    {
        commands << command;
        if (runTar_) SystemShellRunner::run(command);
        return status_;
    }
    QStringList commands;

private:
    bool runTar_;
    int status_;
};

// Only a backup that is really there lets the package in; otherwise every earlier backup and
// package stays and nothing is stored.
TEST_F(VersionLibrary, BackupDecidesWhetherThePackageIsStored)
{
    const struct {
        const char* name;
        bool runTar;
        int status;
        bool stored;
    } cases[] = {
        {"tar failed", true, 2, false},
        {"success claimed, no archive", false, 0, false},
        {"file changed while read", true, 1, true},
    };
    for (const auto& c : cases) {
        SetUp();
        serveV17({{QStringLiteral("V17.0.4.12.tar.gz"), package("good.tar.gz")}});
        work->write(QStringLiteral("root/bin-AOI/newupdate.rar"), "old package");
        work->write(QStringLiteral("root/bin-AOI-2020-01-01-00:00:00.tar.gz"), "old backup");
        TarWithStatus shell(c.runTar, c.status);
        ShellRunner::setInstance(&shell);
        VersionDownloadDialog d(nullptr);
        ASSERT_EQ(d.groups.size(), 1);
        boxes.clear();
        d.groups[0]->button(0)->click();
        ASSERT_EQ(shell.commands.size(), 1) << c.name;
        EXPECT_TRUE(shell.commands[0].startsWith(QStringLiteral("cd '%1' && tar -zcvf '%1/bin-AOI-").arg(work->file(QStringLiteral("root")))))
            << shell.commands[0].toStdString();
        ASSERT_EQ(boxes.size(), 2) << c.name;
        EXPECT_EQ(boxes[1].text, c.stored ? QStringLiteral("下载成功\n重启后自动更新") : QStringLiteral("下载失败")) << c.name;
        if (c.stored) {
            EXPECT_EQ(installFiles(), (QStringList{QStringLiteral("moldeye"), QStringLiteral("newupdate.tar.gz")})) << c.name;
            EXPECT_EQ(backups().size(), 1) << c.name;
            EXPECT_FALSE(backups().contains(QStringLiteral("bin-AOI-2020-01-01-00:00:00.tar.gz"))) << c.name;
        } else {
            EXPECT_EQ(installFiles(), (QStringList{QStringLiteral("moldeye"), QStringLiteral("newupdate.rar")})) << c.name;
            EXPECT_TRUE(backups().contains(QStringLiteral("bin-AOI-2020-01-01-00:00:00.tar.gz"))) << c.name;
        }
        EXPECT_TRUE(allEnabled(d)) << c.name;
        ShellRunner::setInstance(nullptr);
    }
}

// Whatever the operator answers, and whatever the download gives, the buttons come back.
TEST_F(VersionLibrary, ButtonsComeBackOnEveryPath)
{
    serveV17({{QStringLiteral("V17.5.tar.gz"), QByteArray("package")}});
    FakeShellRunner shell;
    const struct {
        const char* name;
        QList<int> answers;
        bool removeArchive;
        const char* result;
    } cases[] = {
        {"declined", {0}, false, nullptr},
        {"result box not confirmed", {1, 0}, true, "下载失败"},
        {"archive gone", {1, 1}, true, "下载失败"},
    };
    VersionDownloadDialog d(nullptr);
    ASSERT_EQ(d.groups.size(), 1);
    for (const auto& c : cases) {
        boxes.clear();
        answers = c.answers;
        if (c.removeArchive) QFile::remove(srv->path() + root + QStringLiteral("AOI/V17/V17.5.tar.gz"));
        d.groups[0]->button(0)->click();
        EXPECT_TRUE(allEnabled(d)) << c.name;
        EXPECT_EQ(boxes.size(), c.result ? 2 : 1) << c.name;
        if (c.result && boxes.size() == 2) {
            EXPECT_EQ(boxes[1].text, QString::fromUtf8(c.result)) << c.name;
        }
        EXPECT_FALSE(QFile::exists(install + QStringLiteral("/newupdate.tar.gz"))) << c.name;
    }
    EXPECT_TRUE(shell.commands().isEmpty());
}

TEST_F(VersionLibrary, ExitAcceptsTheDialog)
{
    serveV17({});
    VersionDownloadDialog d(nullptr);
    d.exitButton()->click();
    EXPECT_EQ(d.result(), int(QDialog::Accepted));
}

// Both screen sizes: the dialog's size and place, two columns of versions with their page buttons.
// With MOLDEYE_SHOT_DIR set, the dialogs are saved as PNG pictures to look at.
TEST_F(VersionLibrary, BothScreenSizes)
{
    ASSERT_TRUE(copyTree(TempWorkDir::templateDir() + QStringLiteral("/images"), work->file(QStringLiteral("images"))));
    serveListing(QString(), {{QStringLiteral("AOI/")}, {QStringLiteral("BOX/")}});
    QList<Entry> aoi, box;
    for (int i = 0; i < 9; ++i) aoi.append({QStringLiteral("V17.0.%1.rar").arg(i), 5});
    box.append({QStringLiteral("V17.1.0.tar.gz"), 5});
    serveListing(QStringLiteral("AOI/"), aoi);
    serveListing(QStringLiteral("BOX/"), box);
    const struct {
        int screenW, screenH;
        QRect geometry;
    } cases[] = {{1024, 768, QRect(162, 134, 700, 500)}, {1920, 1080, QRect(320, 60, 1280, 960)}};
    for (const auto& c : cases) {
        gShowW = c.screenW;
        gShowH = c.screenH;
        VersionDownloadDialog d(nullptr);
        EXPECT_EQ(d.geometry(), c.geometry);
        ASSERT_EQ(d.groups.size(), 2);
        const int W = c.geometry.width();
        EXPECT_EQ(d.groups[1]->button(0)->geometry(), QRect(W / 6 - 100 + W / 3, 180, 200, 50));
        EXPECT_EQ(d.nextPageButtons()->button(1)->geometry(), QRect(W / 4 - 50 + W / 3, c.geometry.height() - 100, 100, 50));
        EXPECT_EQ(d.exitButton()->geometry(), QRect(W - 155, 5, 150, 50));
        const QImage shot = d.grab().toImage();
        EXPECT_EQ(shot.size(), c.geometry.size());
        const QString shots = qEnvironmentVariable("MOLDEYE_SHOT_DIR");
        if (!shots.isEmpty()) shot.save(QStringLiteral("%1/version-library-%2x%3.png").arg(shots).arg(c.screenW).arg(c.screenH));
    }
}


// Packages that lie, and what the server does with them. None may become the pending package:
// the earlier package and every backup stay as they were, no backup is made, no temporary file is
// left, and the operator reads "下载失败". The good ones in the same table are stored.
TEST_F(VersionLibrary, HostilePackagesNeverBecomeThePendingPackage)
{
    const struct {
        const char* version;  // the archive's name on the server
        const char* kind;     // made by updatepeer.py
        const char* how;      // how the server lies about it (empty: an honest answer)
        bool stored;
        const char* logged;   // a log line that says why
        qint64 maxBytes = 4 << 20;  // MOLDEYE_UPDATE_MAX_BYTES (what it unpacks to: 8 times that)
        bool cancel = false;        // the operator cancels the check as soon as it is offered
    } cases[] = {
        {"V17.1.tar.gz", "good.tar.gz", "", true, nullptr},
        {"V17.1.tar.gz", "good.tar.gz", "nolength", true, nullptr},
        {"V17.1.tar", "good.tar", "", true, nullptr},
        {"V17.1.tar.gz", "good-pax.tar.gz", "", true, nullptr},
        {"V17.1.tar.gz", "longname.tar.gz", "", true, nullptr},
        {"V17.2.tar.gz", "good.tar.gz", "nolength-half", false, "gzip data cut short"},
        {"V17.2.tar.gz", "good.tar.gz", "declare-half", false, "package refused"},
        {"V17.2.tar", "good.tar", "nolength-half", false, "archive cut short"},
        {"V17.1.tar", "padded.tar", "", true, nullptr},
        {"V17.2.tar", "padded.tar", "declare-half", false, "package refused"},
        {"V17.3.tar.gz", "half.tar.gz", "", false, "gzip data cut short"},
        {"V17.3.tar.gz", "flipped.tar.gz", "", false, "gzip data damaged"},
        {"V17.3.tar.gz", "garbage-after-gzip.tar.gz", "", false, "gzip data damaged"},
        {"V17.3.tar.gz", "not-gzip.tar.gz", "", false, "gzip data damaged"},
        {"V17.3.tar.gz", "no-end-marker.tar.gz", "", false, "no end-of-archive marker"},
        {"V17.3.tar.gz", "cut-at-member.tar.gz", "", false, "archive cut short"},
        {"V17.4.tar.gz", "dotdot.tar.gz", "", false, "member name refused: ../../../../etc/cron.d/evil"},
        {"V17.4.tar.gz", "dotdot-long.tar.gz", "", false, "member name refused"},
        {"V17.4.tar.gz", "dotdot-pax.tar.gz", "", false, "member name refused"},
        {"V17.4.tar.gz", "absolute.tar.gz", "", false, "member name refused: /etc/cron.d/evil"},
        {"V17.4.tar.gz", "symlink.tar.gz", "", false, "member of kind '2' refused"},
        {"V17.4.tar.gz", "hardlink.tar.gz", "", false, "member of kind '1' refused"},
        {"V17.4.tar.gz", "fifo.tar.gz", "", false, "member of kind '6' refused"},
        {"V17.4.tar", "hidden-after-end.tar", "", false, "data after the end-of-archive marker"},
        {"V17.5.tar.gz", "zeros.tar.gz", "", false, "package refused: more than"},
        {"V17.5.tar.gz", "zeros.tar.gz", "nolength", false, "package refused: more than"},
        {"V17.5.tar.gz", "good.tar.gz", "endless", false, "package refused: more than"},
        {"V17.5.tar.gz", "bomb.tar.gz", "", false, "unpacks to more than"},
        // 6 MB that unpack to 6 GiB: checked off the window's thread, refused at the bound, or
        // given up by the operator long before it (the bound is then 4 GiB).
        {"V17.5.tar.gz", "bomb6g.tar.gz", "", false, "unpacks to more than", 8 << 20},
        {"V17.5.tar.gz", "bomb6g.tar.gz", "", false, "check cancelled", 512 << 20, true},
        // Named twice, differently: tar takes the pax path in either order, or the last long name.
        {"V17.4.tar.gz", "pax-after-long.tar.gz", "", false, "member named twice"},
        {"V17.4.tar.gz", "long-after-pax.tar.gz", "", false, "member named twice"},
        {"V17.4.tar.gz", "long-twice.tar.gz", "", false, "member named twice"},
        {"V17.4.tar.gz", "pax-sparse-name.tar.gz", "", false, "pax GNU.sparse.name refused"},
        {"V17.1.tar.gz", "pax-and-long-agree.tar.gz", "", true, nullptr},
        // A member typed as a file but named like a directory: tar unpacks the link its data hides.
        {"V17.4.tar.gz", "slash-plain-0-link.tar.gz", "", false, "member typed as a file but named as a directory"},
        {"V17.4.tar.gz", "slash-plain-nul-link.tar.gz", "", false, "member typed as a file but named as a directory"},
        {"V17.4.tar.gz", "slash-long-0-link.tar.gz", "", false, "member typed as a file but named as a directory"},
        {"V17.4.tar.gz", "slash-long-nul-link.tar.gz", "", false, "member typed as a file but named as a directory"},
        {"V17.4.tar.gz", "slash-pax-0-link.tar.gz", "", false, "member typed as a file but named as a directory"},
        {"V17.4.tar.gz", "slash-pax-nul-link.tar.gz", "", false, "member typed as a file but named as a directory"},
        {"V17.4.tar.gz", "sized-dir.tar.gz", "", false, "directory with a size"},
        {"V17.4.tar.gz", "pax-nul-slash.tar.gz", "", false, "pax path holds a NUL"},
        {"V17.4.tar.gz", "pax-size-then-pax.tar.gz", "", false, "pax header twice"},
        // Nothing is fetched of a package that cannot be checked, and the operator reads why.
        {"v17-6.rar", "good.tar.gz", "", false, "cannot be checked"},
    };
    QStringList kinds;
    for (const auto& c : cases) kinds << QLatin1String(c.kind);
    updatePeerPackages(kinds);
    for (const auto& c : cases) {
        const std::string row = std::string(c.kind) + " " + c.how;
        SetUp();
        qputenv("MOLDEYE_UPDATE_MAX_BYTES", QByteArray::number(c.maxBytes));
        const QByteArray bytes = package(c.kind);
        serveV17({{QLatin1String(c.version), bytes}});
        if (*c.how) serve(QStringLiteral("AOI/V17/") + QLatin1String(c.version) + QStringLiteral(".how"), c.how);
        work->write(QStringLiteral("root/bin-AOI/newupdate.tar.gz"), "earlier package");
        work->write(QStringLiteral("root/bin-AOI-2020-01-01-00:00:00.tar.gz"), "old backup");
        SystemShellRunner real;
        ShellRunner::setInstance(&real);
        VersionDownloadDialog d(nullptr);
        ASSERT_EQ(d.groups.size(), 1) << row;
        boxes.clear();
        // What arrives is on disk as it comes, where the package goes, and never more of it than
        // the bound.
        qint64 largestIncoming = 0;
        QTimer sample;
        QObject::connect(&sample, &QTimer::timeout, [&] {
            for (const QFileInfo& f : QDir(install).entryInfoList({QStringLiteral(".incoming-*")}, QDir::Files | QDir::Hidden))
                largestIncoming = qMax(largestIncoming, f.size());
        });
        sample.start(2);
        // The operator at the wait dialog of the check: it must show, and cancel must end it.
        PackageWaitHand hand(c.cancel);
        TimerLateness screen;
        d.groups[0]->button(0)->click();
        // A thread held up shows in the next tick of its timer.
        processEventsFor(60);
        screen.stop();
        sample.stop();
        ShellRunner::setInstance(nullptr);
        EXPECT_LE(largestIncoming, c.maxBytes) << row;
        if (c.cancel) {
            EXPECT_TRUE(hand.shown) << row;
        }
        // Nothing of the check holds the window's thread (a backup of a stored package may).
        if (!c.stored) {
            EXPECT_LT(screen.worstMs(), 1000) << row << " (on the LoadClock)";
        }
        ASSERT_EQ(boxes.size(), 2) << row;
        const QString pending = install + QLatin1Char('/') + updatepackage::packageName(QLatin1String(c.version));
        QStringList left = QDir(install).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        if (c.stored) {
            EXPECT_EQ(boxes[1].text, QStringLiteral("下载成功\n重启后自动更新")) << row;
            EXPECT_TRUE(work->read(pending.mid(work->path().size() + 1)) == bytes) << row;
            EXPECT_EQ(backups().size(), 1) << row;
            EXPECT_TRUE(left.contains(QFileInfo(pending).fileName())) << row;
            EXPECT_EQ(left.size(), 2) << row << " " << left.join(QLatin1Char(' ')).toStdString();
        } else {
            const bool rar = QLatin1String(c.version).endsWith(QLatin1String(".rar"));
            const QString told = rar ? QLatin1Char('\n') + updatepackage::uncheckableKindText().replace(QStringLiteral("\r\n"), QStringLiteral("\n")) : QString();
            EXPECT_EQ(boxes[1].text, QStringLiteral("下载失败") + told) << row;
            if (rar) {
                EXPECT_EQ(largestIncoming, 0) << row;
            }
            EXPECT_EQ(left, (QStringList{QStringLiteral("moldeye"), QStringLiteral("newupdate.tar.gz")})) << row;
            EXPECT_EQ(work->read(QStringLiteral("root/bin-AOI/newupdate.tar.gz")), QByteArray("earlier package")) << row;
            EXPECT_EQ(backups(), QStringList{QStringLiteral("bin-AOI-2020-01-01-00:00:00.tar.gz")}) << row;
            EXPECT_FALSE(log(QString::fromUtf8(c.logged)).isEmpty()) << row << " log: " << gLog.join(QLatin1Char('|')).toStdString();
        }
        for (const QString& dir : {install, work->file(QStringLiteral("root"))})
            EXPECT_TRUE(QDir(dir).entryList({QStringLiteral(".incoming-*")}, QDir::Files | QDir::Hidden).isEmpty()) << row;
        EXPECT_TRUE(allEnabled(d)) << row;
    }
    qunsetenv("MOLDEYE_UPDATE_MAX_BYTES");
}

// The station killed in the middle of a download, as by a power loss: the download runs in a
// process of its own (this program, asked for the test below only), which is killed with SIGKILL
// once part of the package is on disk.
TEST(PartialPackage, DISABLED_DownloadUntilKilled)
{
    gShowW = 1024;
    gShowH = 768;
    VersionDownloadDialog::setBoxAnswer([](v_SelectBox&) { return 1; });
    VersionDownloadDialog d(nullptr);
    ASSERT_EQ(d.groups.size(), 2);
    d.groups[0]->button(0)->click();
}

// What the killed download left beside the installation is gone once the next download starts:
// only the station's own partial files, nothing else of the folder.
TEST_F(VersionLibrary, AKilledDownloadsPartialPackageGoesAtTheNextDownload)
{
    const QByteArray good = package("good.tar.gz");
    // Two columns: AOI's endless archive (zeros without end) and BOX's good one.
    serveListing(QString(), {{QStringLiteral("AOI/")}, {QStringLiteral("BOX/")}});
    serveListing(QStringLiteral("AOI/"), {{QStringLiteral("V17.7.tar.gz"), 1}});
    serve(QStringLiteral("AOI/V17.7.tar.gz"), good);
    serve(QStringLiteral("AOI/V17.7.tar.gz.how"), "endless");
    serveListing(QStringLiteral("BOX/"), {{QStringLiteral("V17.8.tar.gz"), good.size()}});
    serve(QStringLiteral("BOX/V17.8.tar.gz"), good);
    work->write(QStringLiteral("root/bin-AOI/.incoming-notes.txt"), "not the station's");

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=PartialPackage.DISABLED_DownloadUntilKilled")});
    ASSERT_TRUE(child.waitForStarted(10000));
    const auto partials = [this] {
        return QDir(install).entryInfoList({QStringLiteral(".incoming-newupdate*")}, QDir::Files | QDir::Hidden);
    };
    QElapsedTimer waited;
    waited.start();
    while (child.state() == QProcess::Running && waited.elapsed() < loadScaledMs(60000)) {
        const QFileInfoList now = partials();
        if (!now.isEmpty() && now.first().size() > (4 << 20)) break;
        QThread::msleep(10);
    }
    ASSERT_EQ(child.state(), QProcess::Running) << "the download ended before it could be killed";
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    const QFileInfoList left = partials();
    ASSERT_EQ(left.size(), 1) << "a kill leaves the partial package (the test's premise)";
    std::printf("killed with %lld bytes in %s\n", static_cast<long long>(left.first().size()), qPrintable(left.first().fileName()));

    SystemShellRunner real;  // tar backs up the temporary installation
    ShellRunner::setInstance(&real);
    VersionDownloadDialog d(nullptr);
    ASSERT_EQ(d.groups.size(), 2);
    d.groups[1]->button(0)->click();
    ShellRunner::setInstance(nullptr);
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1].text, QStringLiteral("下载成功\n重启后自动更新"));
    EXPECT_TRUE(partials().isEmpty());
    EXPECT_EQ(installFiles(),
              (QStringList{QStringLiteral(".incoming-notes.txt"), QStringLiteral("moldeye"), QStringLiteral("newupdate.tar.gz")}));
    EXPECT_TRUE(work->read(QStringLiteral("root/bin-AOI/newupdate.tar.gz")) == good);
    EXPECT_EQ(log(QStringLiteral("removed a partial package")).size(), 1);
}

// A package larger than anything the station holds in memory at once arrives on disk whole
// while the process's resident memory stays within a few buffers of where it started.
TEST_F(VersionLibrary, LargePackageStreamsToDiskInBoundedMemory)
{
    const QByteArray bytes = package("big.tar.gz");
    ASSERT_GT(bytes.size(), 40 << 20);
    serveV17({{QStringLiteral("V17.9.tar.gz"), bytes}});
    const QString served = srv->path() + root + QStringLiteral("AOI/V17/V17.9.tar.gz");
    const QByteArray want = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    SystemShellRunner real; // tar backs up the temporary installation
    ShellRunner::setInstance(&real);
    VersionDownloadDialog d(nullptr);
    ASSERT_EQ(d.groups.size(), 1);
    const qint64 before = residentBytes();
    qint64 peak = before;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] { peak = qMax(peak, residentBytes()); });
    sample.start(5);
    d.groups[0]->button(0)->click();
    sample.stop();
    ShellRunner::setInstance(nullptr);
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1].text, QStringLiteral("下载成功\n重启后自动更新"));
    QFile stored(install + QStringLiteral("/newupdate.tar.gz"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    QCryptographicHash got(QCryptographicHash::Sha256);
    got.addData(&stored);
    EXPECT_EQ(got.result(), want);
    EXPECT_TRUE(QFile::exists(served));
    EXPECT_LT(peak - before, qint64(16) << 20) << "resident memory grew by " << (peak - before) << " bytes";
}

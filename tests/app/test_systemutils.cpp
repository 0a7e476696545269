/*
 * Tests the helpers that mount a USB stick, write the agent's configuration, switch the backlight,
 * load the UI pictures and raise a thread to real-time priority. The helpers take little or
 * nothing as arguments, so each test first prepares what they find around them: a temporary work
 * directory, environment variables that redirect paths, and fakes for the shell, the station and
 * the dialogs. After the call it compares the recorded commands, the files left behind or the
 * kernel's own answer with what is expected. Much of this setup is process-wide (environment,
 * message handler, resource limit, signal handling), so its order matters, and several tests put
 * it back before they check results.
 */
#include "app/palettenames.h"
#include "app/systemutils.h"
#include "app/uipixmaps.h"
#include "station/mojuwizard.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/fakestationport.h"
#include "tests/support/tempworkdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <csignal>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {
// Plays the kernel's part for mount and umount on a mount table file, so that the function sees
// what a real mount would leave behind; nothing is ever mounted.
class MountTableShell : public FakeShellRunner {
public:
    MountTableShell(QString table, bool mountShows) : table_(std::move(table)), mountShows_(mountShows) {}
    // Updates the table file before handing the command to the base class, which records and
    // answers it, so the caller finds the new state as soon as run() returns. Commands other than
    // these two, such as blkid, rewrite the table with the same entries.
    int run(const QString& command) override
    {
        QStringList lines = read();
        if (command == QLatin1String("umount /mnt")) {
            // Searches from the end because the latest mount on /mnt is the one on top. Only one
            // entry goes per command, so two stacked mounts need two umounts.
            for (int i = lines.size() - 1; i >= 0; --i)
                if (lines[i].section(QLatin1Char(' '), 1, 1) == QLatin1String("/mnt")) {
                    lines.removeAt(i);
                    break;
                }
        } else if (command.startsWith(QLatin1String("mount ")) && mountShows_) {
            // For "mount '/dev/sdb1' /mnt" field 1 is '/dev/sdb1' with its shell quotes; without
            // them the appended line reads "/dev/sdb1 /mnt vfat rw 0 0". The type is vfat whatever
            // the stick holds.
            QString device = command.section(QLatin1Char(' '), 1, 1);
            device.remove(QLatin1Char('\''));
            lines << device + QStringLiteral(" /mnt vfat rw 0 0");
        }
        write(lines);
        return FakeShellRunner::run(command);
    }

private:
    QStringList read() const
    {
        QFile f(table_);
        f.open(QIODevice::ReadOnly);
        // Empty parts are skipped so that the newline write() adds at the end does not come back
        // as an entry; an empty table survives the round trip as an empty list.
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void write(const QStringList& lines) const
    {
        QFile f(table_);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    QString table_;
    // When false, a mount command is still recorded but leaves no entry, like a mount that did not
    // take effect.
    bool mountShows_;
};

const char* kRootMounts = "/dev/sda2 / ext4 rw 0 0\nproc /proc proc rw 0 0\n";
}

TEST(MountUsbStickByType, PicksTheFirstStickOutsideTheSystemDisk)
{
    struct Case {
        const char* name;
        const char* blkid;
        const char* mounts;   // nullptr: the mount table cannot be read
        bool mountShows;
        const char* expectedResult;
        // In order and complete: an empty list means that nothing was mounted or unmounted.
        QStringList expectedCommands;  // after "blkid"
    } cases[] = {
        {"system disk first", "/dev/sda2: UUID=\"r\" TYPE=\"ext4\"\n/dev/sdb1: UUID=\"s\" TYPE=\"vfat\"\n", kRootMounts,
         true, "/mnt", {"mount '/dev/sdb1' /mnt"}},
        {"system disk second: a stick listed before it is not known to be one",
         "/dev/sdb1: TYPE=\"vfat\"\n/dev/sda2: TYPE=\"ext4\"\n", kRootMounts, true, "", {}},
        {"FAT partition of the system disk itself",
         "/dev/sda1: TYPE=\"vfat\"\n/dev/sda2: TYPE=\"ext4\"\n/dev/sda3: TYPE=\"vfat\"\n/dev/sdc1: TYPE=\"exfat\"\n",
         kRootMounts, true, "/mnt", {"mount '/dev/sdc1' /mnt"}},
        {"NVMe system disk with its EFI partition, NTFS stick",
         "/dev/nvme0n1p1: TYPE=\"vfat\"\n/dev/nvme0n1p2: TYPE=\"ext4\"\n/dev/nvme0n1p1: TYPE=\"vfat\"\n"
         "/dev/sda1: TYPE=\"ntfs\"\n",
         kRootMounts, true, "/mnt", {"mount '/dev/sda1' /mnt"}},
        {"two mounts stacked on /mnt are both taken off first",
         "/dev/sda2: TYPE=\"ext4\"\n\n/dev/sdb1: TYPE=\"vfat\"\n",
         "/dev/sda2 / ext4 rw 0 0\n/dev/sdc1 /mnt vfat rw 0 0\n/dev/sdd1 /mnt vfat rw 0 0\n", true, "/mnt",
         {"umount /mnt", "umount /mnt", "mount '/dev/sdb1' /mnt"}},
        {"mount not visible afterwards", "/dev/sda2: TYPE=\"ext4\"\n/dev/sdb1: TYPE=\"vfat\"\n", kRootMounts, false, "",
         {"mount '/dev/sdb1' /mnt"}},
        {"no blkid output", "", kRootMounts, true, "", {}},
        {"only the system disk", "/dev/sda2: TYPE=\"ext4\"\n/dev/sdb1: TYPE=\"swap\"\n", kRootMounts, true, "", {}},
        {"no mount table", "/dev/sda2: TYPE=\"ext4\"\n/dev/sdb1: TYPE=\"vfat\"\n", nullptr, true, "", {}},
    };
    // The cases pin down that the ext4 line of the blkid listing decides which disk is the
    // system's. In the NVMe case the mount table still names /dev/sda2 as root, yet /dev/sda1 is
    // expected, because the ext4 line is on nvme0n1. In the third case sda1 comes before the ext4
    // line and sda3 shares its disk, so sdc1 is the first candidate left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir wd;
        const QString table = wd.file(QStringLiteral("mounts"));
        if (c.mounts) wd.write(QStringLiteral("mounts"), c.mounts);
        // Must be set before the call, and anew in each round, since every case has its own
        // directory.
        qputenv("MOLDEYE_PROC_MOUNTS", table.toLocal8Bit());
        MountTableShell shell(table, c.mountShows);
        shell.script(QStringLiteral("^blkid$"), 0, c.blkid);
        // QString compares null and empty as equal, so "" accepts either form of failure result.
        EXPECT_EQ(mountUsbStickByType(), QString::fromLatin1(c.expectedResult));
        EXPECT_EQ(shell.commands(), QStringList{QStringLiteral("blkid")} + c.expectedCommands);
    }
    qunsetenv("MOLDEYE_PROC_MOUNTS");
}

TEST(MountUsbStickByType, ListingCutAtTheFirstNulByte)
{
    TempWorkDir wd;
    wd.write(QStringLiteral("mounts"), kRootMounts);
    qputenv("MOLDEYE_PROC_MOUNTS", wd.file(QStringLiteral("mounts")).toLocal8Bit());
    MountTableShell shell(wd.file(QStringLiteral("mounts")), true);
    // The length is given because a plain C string would end at the NUL: 23 bytes for the first
    // line, 1 for the NUL and 22 for the second record make 46. Were the listing read past the
    // NUL, /dev/sdb1 would qualify and a mount command would show up.
    shell.script(QStringLiteral("^blkid$"), 0, QByteArray("/dev/sda2: TYPE=\"ext4\"\n\0/dev/sdb1: TYPE=\"vfat\"\n", 46));
    EXPECT_EQ(mountUsbStickByType(), QString());
    EXPECT_EQ(shell.commands(), QStringList{QStringLiteral("blkid")});
    qunsetenv("MOLDEYE_PROC_MOUNTS");
}

namespace {
// A parse error is reported as a test failure but does not stop the test; the caller then gets an
// empty object, as it also does for JSON that is not an object.
QJsonObject readConfig(const TempWorkDir& wd)
{
    QJsonParseError err;
    const QJsonDocument d = QJsonDocument::fromJson(wd.read(QStringLiteral("cnt_net/config.json")), &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError);
    return d.object();
}
}

TEST(WriteAgentConfig, StampsVersionAndCameraCountKeepingOtherKeys)
{
    TempWorkDir wd;
    FakeStationPort station;
    station.setCameras(3);
    wd.write(QStringLiteral("cnt_net/config.json"),
             R"({"device_worknetfunc": true, "serveraddr": "10.0.0.9", "serverport": "10432", "version": "1.0"})");
    writeAgentConfig();
    const QJsonObject c = readConfig(wd);
    EXPECT_EQ(c.value(QStringLiteral("version")).toString(), QStringLiteral("17.0.4.12"));
    // The default of -1 keeps a missing or non-numeric count apart from a real 0.
    EXPECT_EQ(c.value(QStringLiteral("camcount")).toInt(-1), 3);
    EXPECT_EQ(c.value(QStringLiteral("device_worknetfunc")).toBool(), true);
    EXPECT_EQ(c.value(QStringLiteral("serveraddr")).toString(), QStringLiteral("10.0.0.9"));
    // Four keys before, with version replaced in place and camcount added, make five.
    EXPECT_EQ(c.size(), 5);
    // Indented, as the agent's own files are.
    EXPECT_TRUE(wd.read(QStringLiteral("cnt_net/config.json")).contains("\n    \"camcount\": 3"));
}

TEST(WriteAgentConfig, UnreadableOrMissingBecomesTwoKeys)
{
    // Three ways to have no usable settings: text that does not parse, valid JSON that is an array
    // instead of an object, and no file in an existing folder.
    for (const char* content : std::initializer_list<const char*>{"not json at all", "[1, 2]", nullptr}) {
        TempWorkDir wd;
        FakeStationPort station;
        station.setCameras(1);
        if (content)
            wd.write(QStringLiteral("cnt_net/config.json"), content);
        else
            QDir().mkpath(wd.file(QStringLiteral("cnt_net")));
        QStringList log;
        const QtMessageHandler old = qInstallMessageHandler(nullptr);
        // The handler has to be a plain function pointer, so the lambda cannot capture the log and
        // reaches it through this static. It is pointed at the new list in every round, and the
        // old handler returns before that list goes out of scope.
        static QStringList* lines = nullptr;
        lines = &log;
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { *lines << m; });
        writeAgentConfig();
        qInstallMessageHandler(old);
        const QJsonObject c = readConfig(wd);
        // QJsonObject::keys() is sorted, so the order in which the keys were written does not
        // matter.
        EXPECT_EQ(c.keys(), (QStringList{QStringLiteral("camcount"), QStringLiteral("version")})) << content;
        // What could not be read is kept, with a line that says where.
        const QStringList kept = QDir(wd.file(QStringLiteral("cnt_net"))).entryList({QStringLiteral("config.json.unreadable-*")});
        if (content) {
            ASSERT_EQ(kept.size(), 1) << content;
            EXPECT_EQ(wd.read(QStringLiteral("cnt_net/") + kept[0]), QByteArray(content));
            EXPECT_EQ(log.filter(kept[0]).size(), 1) << log.join(QLatin1Char('\n')).toStdString();
        } else {
            EXPECT_TRUE(kept.isEmpty());
        }
    }
    // Without its folder nothing is created.
    TempWorkDir wd;
    writeAgentConfig();
    EXPECT_FALSE(QFileInfo::exists(wd.file(QStringLiteral("cnt_net/config.json"))));
}

TEST(WriteAgentConfig, FailedWriteLeavesTheOldFileWhole)
{
    TempWorkDir wd;
    QJsonObject big;
    for (int i = 0; i < 100; ++i) big.insert(QStringLiteral("key%1").arg(i), QStringLiteral("value number %1").arg(i));
    const QByteArray before = QJsonDocument(big).toJson();
    // Makes sure the content is well over the 1024-byte limit set below; a smaller file could be
    // written in full and the test would prove nothing.
    ASSERT_GT(before.size(), 2048);
    wd.write(QStringLiteral("cnt_net/config.json"), before);

    // A disk that fills up after 1 KiB: the write fails part-way.
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    small.rlim_cur = 1024;
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with an error that the code under test can handle. The limit is lifted again
    // before the signal gets its old handling back.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    writeAgentConfig();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(wd.read(QStringLiteral("cnt_net/config.json")), before);
    // Hidden files are listed too, so a half-written temporary file left beside the old one would
    // be noticed.
    EXPECT_EQ(QDir(wd.file(QStringLiteral("cnt_net"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("config.json")});
}

TEST(SetBacklight, SwitchesThroughTheShellAndRecordsTheState)
{
    FakeShellRunner shell;
    TempWorkDir wd(true);
    qputenv("MOLDEYE_SERIAL_PREFIX", wd.file(QStringLiteral("no-serial-port")).toLocal8Bit());  // the host's ports stay alone
    ScriptedDialogs operatorAnswersNo;  // the simulated cameras' question about the stored serials
    MoJuWizard window;
    // Drops whatever was recorded while the window was being built, so that the list below holds
    // just the two switches.
    shell.clear();
    // The sense is inverted: false for the light gives screenOff 1 and writes 1 to bl_power, true
    // gives 0 in both.
    setBacklight(false);
    EXPECT_EQ(window.screenOff, 1);
    setBacklight(true);
    EXPECT_EQ(window.screenOff, 0);
    EXPECT_EQ(shell.commands(),
              (QStringList{QStringLiteral("echo 1 > '/sys/class/backlight/intel_backlight/bl_power'"),
                           QStringLiteral("echo 0 > '/sys/class/backlight/intel_backlight/bl_power'")}));
}

TEST(SmallHelpers, TemperatureColumnAndPaletteNames)
{
    EXPECT_EQ(temperatureColumnName(2, 5), QStringLiteral("D2_T5"));
    EXPECT_EQ(temperatureColumnName(0, 49), QStringLiteral("D0_T49"));
    EXPECT_EQ(paletteNames[0], QStringLiteral("彩虹色编码"));
    EXPECT_EQ(paletteNames[3], QStringLiteral("黑热编码"));
    // Entry k >= 4 names OpenCV colour map k - 4.
    EXPECT_EQ(paletteNames[4 + cv::COLORMAP_AUTUMN], QStringLiteral("AUTUMN"));
    EXPECT_EQ(paletteNames[4 + cv::COLORMAP_PARULA], QStringLiteral("PARULA"));
    EXPECT_EQ(paletteNames[4 + cv::COLORMAP_TWILIGHT_SHIFTED], QStringLiteral("TWILIGHT_SHIFTED"));
    EXPECT_EQ(paletteNames[4 + cv::COLORMAP_DEEPGREEN], QStringLiteral("DEEPGREEN"));
    // DEEPGREEN is 21 in OpenCV, so its entry is 25 and the table must have 26. The check ties the
    // count to the last name.
    EXPECT_EQ(4 + cv::COLORMAP_DEEPGREEN, kPaletteCount - 1);
}

TEST(UiPixmaps, TemplateHoldsAllNineteenAndMissingFilesGiveNullPictures)
{
    loadUiPixmaps(TempWorkDir::templateDir() + QStringLiteral("/images"));
    // Filled after loading and in the order of uiPixmapFiles(), so that index i names the right
    // file in a failure message.
    const QPixmap* all[19] = {uiPixmaps.logo,          uiPixmaps.background,    uiPixmaps.title,
                              uiPixmaps.line,          uiPixmaps.edit,          uiPixmaps.sliderFill,
                              uiPixmaps.sliderGroove,  uiPixmaps.sliderThumb,   uiPixmaps.button[0],
                              uiPixmaps.button[1],     uiPixmaps.lamp[0],       uiPixmaps.lamp[1],
                              uiPixmaps.imageTools[0], uiPixmaps.imageTools[1], uiPixmaps.imageTools[2],
                              uiPixmaps.imageTools[3], uiPixmaps.imageTools[4], uiPixmaps.imageTools[5],
                              uiPixmaps.imageTools[6]};
    for (int i = 0; i < 19; ++i) {
        // Stops the test here, as the next line dereferences the pointer.
        ASSERT_NE(all[i], nullptr);
        EXPECT_FALSE(all[i]->isNull()) << uiPixmapFiles().at(i).toStdString();
    }
    // The sizes the screens draw them at.
    EXPECT_EQ(uiPixmaps.button[0]->size(), QSize(220, 100));
    EXPECT_EQ(uiPixmaps.lamp[1]->size(), QSize(80, 80));

    TempWorkDir empty;
    loadUiPixmaps(empty.path());
    // A missing file still leaves a valid pointer to a null picture, so callers can dereference it
    // without a check.
    EXPECT_TRUE(uiPixmaps.logo->isNull());
    EXPECT_TRUE(uiPixmaps.imageTools[6]->isNull());
}

// A pass runs ahead of other programs only while it lasts: the thread that ran it must get its own
// policy and nice value back, or a camera worker would keep real-time priority for every later
// job; a thread that was already real-time (the IO board's poll) is left as it is.
TEST(RealTimeSection, APassRunsAheadAndTheThreadGetsItsOwnPolicyBack)
{
    // Returns the policy and stores the priority through the reference, so priority is current
    // only after a call.
    auto policyOf = [](int& priority) {
        int policy = 0;
        sched_param p{};
        pthread_getschedparam(pthread_self(), &policy, &p);
        priority = p.sched_priority;
        return policy;
    };
    // Runs in a thread of its own so that the changes of policy and nice value end with it and do
    // not touch the test runner's thread.
    std::thread worker([&] {
        const pid_t tid = pid_t(syscall(SYS_gettid));
        // On Linux the nice value belongs to the thread, hence the thread id. 5 differs from the
        // usual 0, so a value reset to the default would be caught.
        ASSERT_EQ(setpriority(PRIO_PROCESS, id_t(tid), 5), 0);
        int priority = 0;
        {
            // The inner block sets the length of the section: the policy is given back by the
            // destructor at its closing brace.
            const RealTimeSection ahead;
            ASSERT_TRUE(ahead.raised()) << "the fence runs tests as root: real-time is allowed";
            EXPECT_EQ(policyOf(priority), SCHED_RR);
            EXPECT_EQ(priority, 1) << "below the IO board's poll";
        }
        EXPECT_EQ(policyOf(priority), SCHED_OTHER);
        EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(tid)), 5) << "its nice value kept";

        // Second half: the thread is already real-time at priority 10, and dropping it to
        // round-robin 1 would be a demotion. The section must leave it alone both on entry and on
        // exit.
        sched_param fifo{};
        fifo.sched_priority = 10;
        ASSERT_EQ(pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo), 0);
        {
            const RealTimeSection ahead;
            EXPECT_FALSE(ahead.raised());
            EXPECT_EQ(policyOf(priority), SCHED_FIFO);
        }
        EXPECT_EQ(policyOf(priority), SCHED_FIFO);
        EXPECT_EQ(priority, 10);
    });
    worker.join();
}

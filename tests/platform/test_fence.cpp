// The fence every test runs in: the host read-only, scratch space of its own, and no way around it
// (a test program started without the fence runs nothing; a ctest entry made past me_test() is
// refused by the check).
#include "tests/support/processrun.h"
#include "tests/support/tempworkdir.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {
bool isTmpfs(const char* path)
{
    struct statfs s {};
    return ::statfs(path, &s) == 0 && s.f_type == TMPFS_MAGIC;
}

// errno of creating a file in `dir` (0: it could be made, and is gone again).
int createIn(const QString& dir)
{
    const QByteArray name = QDir(dir).filePath(QStringLiteral(".fence-probe-%1").arg(::getpid())).toLocal8Bit();
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return errno;
    ::close(fd);
    ::unlink(name.constData());
    return 0;
}

// Where a process changes the kernel of the whole machine, as this process sees it: the kernel
// settings and the SysRq trigger under /proc, and every file system mounted at or below /sys.
QStringList kernelSettingPlaces()
{
    QStringList places;
    for (const char* p : {"/proc/sys/kernel/core_pattern", "/proc/sys/vm/drop_caches", "/proc/sys/kernel/randomize_va_space",
                          "/proc/sys/net/ipv4/ip_forward", "/proc/sysrq-trigger", "/sys"})
        if (QFile::exists(QLatin1String(p))) places << QLatin1String(p);
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (mounts.open(QIODevice::ReadOnly))
        for (const QByteArray& line : mounts.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            // A mount covered by a later one is out of reach anyway (and its path may be gone).
            if (fields.size() > 4 && fields[4].startsWith("/sys/") && QFile::exists(QString::fromUtf8(fields[4])))
                places << QString::fromUtf8(fields[4]);
        }
    places.removeDuplicates();
    return places;
}

// Asks only whether a write would be allowed; nothing is opened, let alone written.
int writeRefusal(const QString& path)
{
    return ::access(path.toLocal8Bit().constData(), W_OK) == 0 ? 0 : errno;
}
}  // namespace

TEST(Fence, TestProgramWithoutTheFenceRunsNothing)
{
    // Any test program will do: this one has nothing that could do harm if the check were gone.
    const QString program = qEnvironmentVariable("ME_BINARY_DIR") + QStringLiteral("/tests/platform/test_platform_tavv");
    ASSERT_TRUE(QFile::exists(program));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("MOLDEYE_FENCED"));
    const ProcessRun r = runProcess(program, {}, env, 120000);
    EXPECT_EQ(r.status, 96);
    EXPECT_TRUE(r.err.contains("refusing to run outside the fence")) << r.err.constData();
    EXPECT_TRUE(r.err.contains("scripts/fence-run.sh")) << r.err.constData();
    EXPECT_FALSE(r.out.contains("[ RUN      ]")) << r.out.constData();
}

TEST(Fence, HostIsReadOnlyAndScratchSpaceIsPrivate)
{
    for (const char* dir : {"/tmp", "/var/tmp", "/dev/shm"}) EXPECT_TRUE(isTmpfs(dir)) << dir << " is not a private tmpfs";
    EXPECT_EQ(createIn(QStringLiteral("/etc")), EROFS);
    EXPECT_EQ(createIn(QStringLiteral("/usr/lib")), EROFS);
    EXPECT_EQ(createIn(qEnvironmentVariable("ME_SOURCE_DIR")), EROFS) << "the source tree";
    EXPECT_EQ(createIn(qEnvironmentVariable("ME_BINARY_DIR")), 0) << "the build tree";
    EXPECT_EQ(createIn(QStringLiteral("/tmp")), 0);
    // ctest starts the test in its build folder, entered before the fence: writable here too.
    EXPECT_EQ(createIn(QDir::currentPath()), 0) << QDir::currentPath().toStdString();
}

// A test whose path check is broken must not be able to set the host's core pattern, drop its
// caches or reboot it through SysRq: root may write there on any ordinary mount of /proc and /sys.
TEST(Fence, KernelSettingsAreReadOnly)
{
    const QStringList places = kernelSettingPlaces();
    ASSERT_TRUE(places.contains(QStringLiteral("/proc/sys/kernel/core_pattern"))) << places.join(' ').toStdString();
    for (const QString& place : places) EXPECT_EQ(writeRefusal(place), EROFS) << place.toStdString() << " is writable";
    // Reading them keeps working (the station reads its uuid there).
    QFile uuid(QStringLiteral("/proc/sys/kernel/random/uuid"));
    EXPECT_TRUE(uuid.open(QIODevice::ReadOnly));
}

// The same seen from a fence made on a fresh, writable /proc and a writable file system on /sys,
// as on a machine where the namespace wrapper is not in between: the fence itself closes them.
TEST(Fence, FenceClosesAWritableProcAndSys)
{
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const QString fence = qEnvironmentVariable("ME_SOURCE_DIR") + QStringLiteral("/scripts/fence-run.sh");
    // A private mount and process namespace of its own, inside this test's fence; the token is
    // dropped so that fence-run.sh builds a fence of its own instead of trusting this one.
    const ProcessRun r = runProcess(
        QStringLiteral("unshare"),
        {QStringLiteral("-m"), QStringLiteral("-p"), QStringLiteral("--fork"), QStringLiteral("--mount-proc"), QStringLiteral("--"),
         QStringLiteral("bash"), QStringLiteral("-c"),
         QStringLiteral("mount -t tmpfs probe /sys/fs && [[ -w /proc/sys/kernel/core_pattern && -w /sys/fs ]] || exit 3\n"
                        "exec env -u MOLDEYE_FENCED \"$@\""),
         QStringLiteral("probe"), fence, self, QStringLiteral("--gtest_filter=Fence.KernelSettingsAreReadOnly")},
        QProcessEnvironment(), 120000);
    EXPECT_EQ(r.status, 0) << r.out.constData() << r.err.constData();
    EXPECT_TRUE(r.out.contains("[  PASSED  ] 1 test")) << r.out.constData();
}

TEST(Fence, CheckRefusesACtestEntryPastTheFence)
{
    const QString check = qEnvironmentVariable("ME_SOURCE_DIR") + QStringLiteral("/scripts/check-tests.sh");
    TempWorkDir tree;
    ASSERT_TRUE(QDir(tree.path()).mkpath(QStringLiteral("cmake")));
    ASSERT_TRUE(QDir(tree.path()).mkpath(QStringLiteral("tests/x")));
    tree.write(QStringLiteral("cmake/Moldeye.cmake"), "function(me_test name)\n  add_test(NAME ${name} COMMAND ${_cmd})\nendfunction()\n");
    tree.write(QStringLiteral("tests/x/CMakeLists.txt"), "me_test(test_x SOURCES x.cpp)\n");
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    ProcessRun r = runProcess(QStringLiteral("bash"), {check, tree.path()}, env, 120000);
    EXPECT_EQ(r.status, 0) << r.out.constData() << r.err.constData();

    struct Case {
        const char* line;
    } cases[] = {{"add_test(NAME bare COMMAND true)"},
                 {"  ADD_TEST (bare2 ${ME_XVFB} prog)"},
                 {"gtest_discover_tests(test_x)"}};
    for (const Case& c : cases) {
        tree.write(QStringLiteral("tests/x/CMakeLists.txt"), QByteArray("me_test(test_x SOURCES x.cpp)\n") + c.line + "\n");
        r = runProcess(QStringLiteral("bash"), {check, tree.path()}, env, 120000);
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_TRUE(r.out.contains("tests/x/CMakeLists.txt:2")) << r.out.constData();
    }
    // The tree itself, and every entry ctest knows in this build.
    r = runProcess(QStringLiteral("bash"), {check, qEnvironmentVariable("ME_SOURCE_DIR"), qEnvironmentVariable("ME_BINARY_DIR")}, env, 120000);
    EXPECT_EQ(r.status, 0) << r.out.constData() << r.err.constData();
}

// The fence every test runs in: the host read-only, scratch space of its own, and no way around it
// (a test program started without the fence runs nothing; a ctest entry made past me_test() is
// refused by the check).
#include "tests/support/tempworkdir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {
struct Ran {
    int status = -1;
    QByteArray out, err;
};

Ran run(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Ran r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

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
}  // namespace

TEST(Fence, TestProgramWithoutTheFenceRunsNothing)
{
    // Any test program will do: this one has nothing that could do harm if the check were gone.
    const QString program = qEnvironmentVariable("ME_BINARY_DIR") + QStringLiteral("/tests/platform/test_platform_tavv");
    ASSERT_TRUE(QFile::exists(program));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("MOLDEYE_FENCED"));
    const Ran r = run(program, {}, env);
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

TEST(Fence, CheckRefusesACtestEntryPastTheFence)
{
    const QString check = qEnvironmentVariable("ME_SOURCE_DIR") + QStringLiteral("/scripts/check-tests.sh");
    TempWorkDir tree;
    ASSERT_TRUE(QDir(tree.path()).mkpath(QStringLiteral("cmake")));
    ASSERT_TRUE(QDir(tree.path()).mkpath(QStringLiteral("tests/x")));
    tree.write(QStringLiteral("cmake/Moldeye.cmake"), "function(me_test name)\n  add_test(NAME ${name} COMMAND ${_cmd})\nendfunction()\n");
    tree.write(QStringLiteral("tests/x/CMakeLists.txt"), "me_test(test_x SOURCES x.cpp)\n");
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    Ran r = run(QStringLiteral("bash"), {check, tree.path()}, env);
    EXPECT_EQ(r.status, 0) << r.out.constData() << r.err.constData();

    struct Case {
        const char* line;
    } cases[] = {{"add_test(NAME bare COMMAND true)"},
                 {"  ADD_TEST (bare2 ${ME_XVFB} prog)"},
                 {"gtest_discover_tests(test_x)"}};
    for (const Case& c : cases) {
        tree.write(QStringLiteral("tests/x/CMakeLists.txt"), QByteArray("me_test(test_x SOURCES x.cpp)\n") + c.line + "\n");
        r = run(QStringLiteral("bash"), {check, tree.path()}, env);
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_TRUE(r.out.contains("tests/x/CMakeLists.txt:2")) << r.out.constData();
    }
    // The tree itself, and every entry ctest knows in this build.
    r = run(QStringLiteral("bash"), {check, qEnvironmentVariable("ME_SOURCE_DIR"), qEnvironmentVariable("ME_BINARY_DIR")}, env);
    EXPECT_EQ(r.status, 0) << r.out.constData() << r.err.constData();
}

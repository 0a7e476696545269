/*
 * Checks shell quoting as exact text and through a real bash, then checks that a scripted fake
 * answers calls made through the shared runner instance, so no real command runs there.
 */
#include "platform/shellrunner.h"
#include "tests/support/fakeshellrunner.h"

#include <gtest/gtest.h>

TEST(ShellQuote, KeepsEveryCharacterLiteral)
{
    // A single quote cannot stand inside single quotes, so it's closes the quote, adds \' and
    // reopens; the empty string still needs '' to remain an argument.
    struct Case { const char* in; const char* out; } cases[] = {
        {"plain", "'plain'"},
        {"a b", "'a b'"},
        {"it's", "'it'\\''s'"},
        {"$(reboot)", "'$(reboot)'"},
        {"", "''"},
    };
    for (const auto& c : cases) EXPECT_EQ(shellQuote(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(ShellQuote, RealBashReadsItBack)
{
    // The quoted word must come back byte-identical through a real shell (echo only).
    const QString tricky = QStringLiteral("a'b \"c\" $HOME `x` \\ ;|&");
    QByteArray out;
    SystemShellRunner real;
    // printf %s adds no newline, so the output can be compared exactly.
    ASSERT_EQ(real.capture(QStringLiteral("printf %s ") + shellQuote(tricky), &out), 0);
    EXPECT_EQ(QString::fromUtf8(out), tricky);
}

TEST(FakeShellRunner, RecordsInOrderAndAnswersFromScript)
{
    FakeShellRunner fake;
    fake.script(QStringLiteral("^blkid"), 0, "/dev/sdb1: UUID=\"x\"\n");
    fake.script(QStringLiteral("^mount"), 32);
    QByteArray out;
    EXPECT_EQ(ShellRunner::instance().capture(QStringLiteral("blkid"), &out), 0);
    EXPECT_EQ(out, QByteArray("/dev/sdb1: UUID=\"x\"\n"));
    EXPECT_EQ(ShellRunner::instance().run(QStringLiteral("mount /dev/sdb1 /mnt")), 32);
    // No script matches reboot, yet the start counts as successful.
    EXPECT_TRUE(ShellRunner::instance().startDetached(QStringLiteral("reboot")));
    EXPECT_EQ(fake.commands(),
              (QStringList{QStringLiteral("blkid"), QStringLiteral("mount /dev/sdb1 /mnt"), QStringLiteral("reboot")}));
    // A detached command appears in both lists.
    EXPECT_EQ(fake.detached(), QStringList{QStringLiteral("reboot")});
}

/*
 * Checks that the agent client takes its two switches from cnt_net/config.json and starts and
 * stops its processes through shell commands, which a fake runner records. In both runs the two
 * kills come first, and a launch follows only in the run with networking switched on.
 */
#include "remote/kdz_netmn.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/tempworkdir.h"

#include <QDir>
#include <QTimer>

#include <gtest/gtest.h>

TEST(AgentClient, SwitchesFromTheConfigStartAndStopTheAgentThroughTheShell)
{
    // The file is written before instance() is first called here, because the switches are checked
    // straight after that call.
    TempWorkDir wd;
    // A switch that is not a JSON bool is ignored.
    wd.write(QStringLiteral("cnt_net/config.json"), R"({"device_worknetfunc": true, "device_workvideo": "yes"})");
    FakeShellRunner shell;
    KDZ_NETMN* client = KDZ_NETMN::instance();
    EXPECT_EQ(client, KDZ_NETMN::instance());
    EXPECT_TRUE(client->worknetfunc);
    EXPECT_FALSE(client->workvideo);

    client->startAgent();
    const QString config = QDir(wd.path()).absoluteFilePath(QStringLiteral("cnt_net/config.json"));
    EXPECT_EQ(shell.commands(),
              (QStringList{QStringLiteral("killall -9 netbeacon"), QStringLiteral("killall -9 vidrelay"),
                           QStringLiteral("./cnt_net/netbeacon '%1' > /dev/null 2>&1").arg(config)}));
    EXPECT_EQ(shell.detached().size(), 1);
    EXPECT_TRUE(client->tickTimer->isActive());
    EXPECT_EQ(client->tickTimer->interval(), 1000);

    shell.clear();
    // With both switches off, the same call stops the tick timer as well.
    client->setFlags(false, false);
    client->startAgent();
    EXPECT_EQ(shell.commands(), (QStringList{QStringLiteral("killall -9 netbeacon"), QStringLiteral("killall -9 vidrelay")}));
    EXPECT_TRUE(shell.detached().isEmpty());
    EXPECT_FALSE(client->tickTimer->isActive());
    EXPECT_EQ(client->linkState(), -1);
}

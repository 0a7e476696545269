#pragma once
// A test suite against the stand-in agent (tools/agent) in a private network namespace: one agent
// process for the whole suite, its request log and script in the working directory the suite
// names, and every test refused outside the namespace.
#include "tests/support/eventwait.h"
#include "tests/support/netnsrig.h"
#include "tests/support/standinagentprocess.h"

#include <QString>

#include <functional>
#include <gtest/gtest.h>

class StandInAgentTest : public ::testing::Test {
protected:
    // From the suite's SetUpTestSuite, once its working directory exists.
    static void createAgent(const QString& dir) { agent = new StandInAgentProcess(dir); }
    static void TearDownTestSuite()
    {
        delete agent;
        agent = nullptr;
    }

    void SetUp() override
    {
        QString why;
        ASSERT_TRUE(netnsrig::inPrivateNamespace(&why)) << why.toStdString();
    }

    // Runs the events until `done` holds (the agent's answers arrive as events); false after `ms`.
    // `ms` on a quiet machine; longer on a busy one.
    static bool waitUntil(const std::function<bool()>& done, int ms = 5000) { return processEventsUntil(done, ms); }

    static inline StandInAgentProcess* agent = nullptr;
};

#include "station/controlport.h"
#include "station/mojuwizard.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/tempworkdir.h"

#include <QFile>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

TEST(OutputBits, ByteChangesWithOrWithoutADevice)
{
    ledDeviceFd = -1;
    ledOutputByte = 0xFF;
    setOutputBit(0, false);
    setOutputBit(3, false);
    EXPECT_EQ(ledOutputByte, 0xF6);
    setOutputBit(3, true);
    EXPECT_EQ(ledOutputByte, 0xFE);
    setOutputBit(8, false);   // outside the byte: ignored
    setOutputBit(-1, false);
    EXPECT_EQ(ledOutputByte, 0xFE);

    // A descriptor that is no lamp device: the request fails and the byte is still kept.
    TempWorkDir wd;
    wd.write(QStringLiteral("led"), "");
    ledDeviceFd = ::open(wd.file(QStringLiteral("led")).toLocal8Bit().constData(), O_RDWR);
    ASSERT_GT(ledDeviceFd, 0);
    setOutputBit(0, true);
    EXPECT_EQ(ledOutputByte, 0xFF);
    ::close(ledDeviceFd);
    ledDeviceFd = -1;
}

TEST(MainWindowStandIn, StartsTheIoThreadAfterTheWindowExists)
{
    // The window opens the working directory's databases; a missing one would mean a restart.
    FakeShellRunner shell;
    TempWorkDir wd(true);
    MoJuWizard window;
    EXPECT_TRUE(shell.commands().isEmpty()) << shell.commands().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(mainWindow, &window);
    ASSERT_NE(controlPort, nullptr);
    EXPECT_EQ(cameraCount, 1);
    EXPECT_EQ(noCameraFound, 1);
    startIoThread(controlPort);
    ASSERT_NE(controlPort->ioThread, nullptr);
    EXPECT_TRUE(controlPort->ioThread->isRunning());
    controlPort->ioThread->quit();
    controlPort->ioThread->wait();
    mainWindow = nullptr;
}

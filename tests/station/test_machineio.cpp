#include "station/controlport.h"
#include "app/stationport.h"
#include "station/mojuwizard.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/tempworkdir.h"

#include <QFile>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

TEST(OutputBits, ByteChangesWithOrWithoutADevice)
{
    IoLinkState& io = ioLinkState();
    io.setLampDevice(-1);
    io.setLampByte(0xFF);
    setOutputBit(0, false);
    setOutputBit(3, false);
    EXPECT_EQ(io.lampByte(), 0xF6);
    setOutputBit(3, true);
    EXPECT_EQ(io.lampByte(), 0xFE);
    setOutputBit(8, false);   // outside the byte: ignored
    setOutputBit(-1, false);
    EXPECT_EQ(io.lampByte(), 0xFE);

    // A descriptor that is no lamp device: the request fails and the byte is still kept.
    TempWorkDir wd;
    wd.write(QStringLiteral("led"), "");
    io.setLampDevice(::open(wd.file(QStringLiteral("led")).toLocal8Bit().constData(), O_RDWR));
    ASSERT_GT(io.lampDevice(), 0);
    setOutputBit(0, true);
    EXPECT_EQ(io.lampByte(), 0xFF);
    ::close(io.lampDevice());
    io.setLampDevice(-1);
}

TEST(MainWindow, WhatStartUpReliesOn)
{
    // The window opens the working directory's databases; a missing one would mean a restart.
    FakeShellRunner shell;
    ScriptedDialogs dialogs;  // the question about the stored serial numbers is answered No
    TempWorkDir wd(true);
    qputenv("MOLDEYE_SERIAL_PREFIX", wd.file(QStringLiteral("no-serial-port")).toLocal8Bit());  // the host's ports stay alone
    MoJuWizard window;
    EXPECT_TRUE(shell.commands().isEmpty()) << shell.commands().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(mainWindow, &window);
    EXPECT_NE(window.controlPort(), nullptr);
    // No camera: the simulated ones take over.
    EXPECT_GE(stationPort().cameraCount(), 1);
    EXPECT_EQ(int(stationPort().noCameraFound()), 1);
}

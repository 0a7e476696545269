// The long press end to end on a real X server: the station's main window on the simulated
// camera, a press held on it until the calibration message shows (5 s), then the release. The
// calibration tool is a stand-in "./tsc" in the working directory that only notes that it ran;
// every other command (the reboot above all) is only recorded.
#include "app/languagetable.h"
#include "app/mapplication.h"
#include "app/stationport.h"
#include "tests/app/stationwindow.h"
#include "tests/support/fakeshellrunner.h"
#include "widgets/messageboxes.h"
#include "tests/support/windowwait.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Records every command like the fake; only the stand-in calibration tool is really run.
class ToolOnlyRunner : public FakeShellRunner {
public:
    int run(const QString& command) override
    {
        FakeShellRunner::run(command);
        if (command == QLatin1String("./tsc")) return SystemShellRunner().run(command);
        return 0;
    }
};

WarnBox* shownCalibrationBox()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<WarnBox*>(w);
        if (box && box != warnBox && box->isVisible()) return box;
    }
    return nullptr;
}

TEST(LongPress, HeldFiveSecondsOnTheScreenRunsTheCalibrationAndRestarts)
{
    ToolOnlyRunner shell;
    MoJuWizard* window = stationWindow();
    ASSERT_TRUE(stationPort().noCameraFound());
    ASSERT_EQ(window->firstCameraPluginId, QStringLiteral("simulateCamera_IID"));
    QFile tool(QStringLiteral("tsc"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\necho ran >> tsc-called.txt\n");
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    window->showFullScreen();
    ASSERT_TRUE(windowExposed(window));
    QWindow* handle = window->windowHandle();
    const QPoint spot(window->width() / 2, window->height() / 2);
    shell.clear();

    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, spot);
    ASSERT_TRUE(MApplication::instance()->longPressTimer()->isActive());
    // Held: the message asks to let go.
    QTRY_VERIFY_WITH_TIMEOUT(shownCalibrationBox() != nullptr, 8000);
    EXPECT_EQ(shownCalibrationBox()->text(), LanguageTable[370 * 4 + languageIndex]);
    EXPECT_TRUE(QFile::exists(QStringLiteral("tsc")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("tsc-called.txt")));
    EXPECT_TRUE(shell.commands().isEmpty());

    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, spot);
    QFile called(QStringLiteral("tsc-called.txt"));
    ASSERT_TRUE(called.open(QIODevice::ReadOnly));
    EXPECT_EQ(called.readAll(), QByteArray("ran\n"));  // once
    EXPECT_EQ(shell.commands(), (QStringList{QStringLiteral("./tsc"), QStringLiteral("reboot")}));
    EXPECT_FALSE(MApplication::instance()->calibrationRequested());
}

}  // namespace

#pragma once
// One station for a test: the main window (MoJuWizard) built on a fresh working directory from the
// template, with scripted cameras behind the Tav back-end, the shell only recorded and a scripted
// operator at the screen. Everything a window leaves behind in hooks and globals is put back in
// one place (forgetStation()), so the next test starts from a process that never saw a window.
#include "station/mojuwizard.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/scriptedcamera.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/tempworkdir.h"

#include <QByteArray>
#include <QList>
#include <QThread>

#include <gtest/gtest.h>

namespace stationtest {

// The next main window finds `cameras` scripted cameras of width x height, serial numbers
// SN-0, SN-1... (useScriptedCameras(serials) names them; those in `failing` do not open).
void useScriptedCameras(int cameras, int width, int height);
void useScriptedCameras(const QList<QByteArray>& serials, const QList<QByteArray>& failing = {}, int width = 64,
                        int height = 48);

// A mould face: a bright plate with holes, a shading drift and noise (`noise` starts the noise).
QByteArray mouldFace(int width, int height, int seed, quint32 noise);

// Before a window is built: English texts, no camera back-end yet, the Advanced level logged in.
void englishAndLoggedIn();

// What a main window leaves behind, put back: its hooks (main window, station, view, ROI page and
// editing, settings, maintenance, status strip), the camera back-ends, the login and the keypad,
// the ROI page, the stored serial numbers, the start-up counts, the language and its databases.
void forgetStation();

}  // namespace stationtest

// The station's parts, for a test (or a gtest fixture, through StationTest) to build and keep.
struct TestStation {
    TestStation();
    ~TestStation();
    TestStation(const TestStation&) = delete;
    TestStation& operator=(const TestStation&) = delete;

    // Builds the main window (on the cameras set up before); it stays until closeWindow().
    MoJuWizard* buildWindow();
    // Deletes the window and forgets everything it left behind.
    void closeWindow();

    TempWorkDir dir{true};
    FakeShellRunner shell;
    // Without cameras the window asks whether to clear the stored serials: unless a test queues
    // other answers, the operator says No.
    ScriptedDialogs dialogs;
    MoJuWizard* window = nullptr;
};

// The IO board's thread started as the start-up does once the window stands (startIoThread), and
// stopped when this goes, before the window it reports to.
struct RunningIoThread {
    explicit RunningIoThread(MoJuWizard* window);
    ~RunningIoThread();
    QThread* thread = nullptr;
    RunningIoThread(const RunningIoThread&) = delete;
    RunningIoThread& operator=(const RunningIoThread&) = delete;
};

class StationTest : public testing::Test, protected TestStation {
protected:
    void TearDown() override { closeWindow(); }
};

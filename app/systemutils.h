#pragma once
// The station's contact with the operating system: backlight, USB stick, the agent configuration stamp
// and the pause before the program ends. Every shell command goes through ShellRunner.
#include <QString>
#include <QVariant>

#include <pthread.h>

// Column of a temperature reading: "D<device>_T<index>".
QString temperatureColumnName(int device, int index);

// Opens the output-bit device (overrides::ledDevice(), "/dev/led") read-write and close-on-exec, so
// that no program the station starts (the agent runs for the whole day) holds it; -1 when it
// cannot be opened.
int openLedDevice();

// Switches the backlight and records the state in the main window's `screenOff`.
void setBacklight(bool on);

// Stamps "version" and "camcount" into "cnt_net/config.json", keeping every other key.
void writeAgentConfig();
// The value of `key` in "./cnt_net/config.json" as Qt converts a JSON value (bool, double, QString, ...);
// an invalid QVariant when the file cannot be opened, does not hold a JSON object, or lacks the key.
QVariant readAgentConfig(const QString& key);

// Mounts the first FAT/NTFS/exFAT partition outside the system disk on "/mnt"; "/mnt" on success,
// else "" (no stick).
QString mountUsbStickByType();

// The cycle's delays and its edge-to-output time must not stretch when other programs keep the
// machine's cores busy. raiseStationPriority() puts the calling thread ahead of ordinary work (nice
// -10); every thread made afterwards inherits it, so main() calls it before the window makes any.
// makeThreadRealTime() gives the calling thread a low real-time priority, for the IO board's poll,
// which sleeps between turns. Where the system refuses (no privilege) both only log it once and
// the station runs as before.
void raiseStationPriority();
void makeThreadRealTime();

// A detection pass runs at the lowest real-time priority, below the IO board's poll, for as long as
// it lasts: on a busy machine the cameras' work would otherwise share the cores with every other
// program and the pass, and with it the result word, would stretch. The thread (the calling one
// unless named) gets its own policy back (and its nice value) when the section ends. Where the
// system refuses, the pass runs as before and that is logged once.
class RealTimeSection {
public:
    explicit RealTimeSection(pthread_t thread = pthread_self());
    ~RealTimeSection();
    RealTimeSection(const RealTimeSection&) = delete;
    RealTimeSection& operator=(const RealTimeSection&) = delete;
    bool raised() const { return raised_; }

private:
    pthread_t thread_;
    bool raised_ = false;
    int policy_ = 0;
    int priority_ = 0;
};

// Gives the workers a second before a reboot, shutdown or exit.
void stopWorkers();
[[noreturn]] void quitProgram(int status);
// The station's end, however it was asked for: the IO board is left with the clamp blocked
// (platform/lastword.h), then the process ends with `status` at once.
[[noreturn]] void endStation(int status);

// Older helpers kept for the maintenance screens.
bool mountUsbStick();
bool isUsbStickMounted();
void frameTimeStats();

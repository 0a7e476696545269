#pragma once
// Fixed resources of the station that tests must be able to move. Each has an environment
// variable whose default is the station's own value, so production behaviour never changes.
#include <QString>

namespace overrides {
QString ledDevice();          // MOLDEYE_LED_DEVICE, "/dev/led"
QString serialDevicePrefix(); // MOLDEYE_SERIAL_PREFIX, "/dev/ttyS" (the port number is appended)
int agentPort();              // MOLDEYE_AGENT_PORT, 10431
QString sysvKeyPath();        // MOLDEYE_SYSV_KEY_PATH, "/tmp"
QString netplanDir();         // MOLDEYE_NETPLAN_DIR, "/etc/netplan"
// MOLDEYE_UPDATE_ROOT, "http://<update host>:10440/monitor/": the update server's root listing. The
// host is fixed at build time (MOLDEYE_UPDATE_HOST).
QString updateRoot();
// MOLDEYE_INSTALL_DIR, "/root/bin-AOI": where a downloaded update package waits for the next start;
// its backups go next to it, into the parent directory.
QString installDir();
QString backlightPower();     // MOLDEYE_BACKLIGHT, "/sys/class/backlight/intel_backlight/bl_power"
QString procMounts();         // MOLDEYE_PROC_MOUNTS, "/proc/mounts"
// MOLDEYE_SHELL_DRYRUN, "" (commands run). A file name makes the station's shell runner append each
// command to that file instead of running it: whole-program tests start the station without it ever
// reaching the host's processes, mounts or clock.
QString shellDryRunLog();
QString procNetRoute();       // MOLDEYE_PROC_NET_ROUTE, "/proc/net/route"
QString procCpuinfo();        // MOLDEYE_PROC_CPUINFO, "/proc/cpuinfo"
// The network-card exchange: the outside card script (run with python3 from the working directory),
// the report file it leaves, and the interface counters the card list and the traffic rates read.
QString netcardScript();      // MOLDEYE_NETCARD_SCRIPT, "./cnt_net/tavrk40_upnetcard.py"
QString netcardReport();      // MOLDEYE_NETCARD_REPORT, "/etc/network/pyreport.txt"
QString procNetDev();         // MOLDEYE_PROC_NET_DEV, "/proc/net/dev"
// MOLDEYE_SIM_CAMERA_FRAMES, "": a folder from which the simulated cameras serve pictures ("cam1.png",
// "cam2.png", ... one camera per file, re-read when a file changes). Empty: they deliver no frame.
QString simulatedCameraFrames();
// Generic form for later additions: the variable's value, or `def` when unset or empty.
QString value(const char* envName, const QString& def);
}

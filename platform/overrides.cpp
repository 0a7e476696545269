/*
 * Answers where the station finds its outside resources: device nodes, system files, directories,
 * a port and the update address. Every function goes through value(), which asks the environment
 * on each call and falls back to a built-in default, so nothing is cached here.
 */
#include "platform/overrides.h"

#include <QByteArray>

// The maker's update server; a build for another site sets its own.
#ifndef MOLDEYE_UPDATE_HOST
#define MOLDEYE_UPDATE_HOST "updates.moldeye.lan"
#endif

namespace overrides {
// A variable set to an empty string counts as unset, so no override can force an empty value.
QString value(const char* envName, const QString& def)
{
    const QByteArray v = qgetenv(envName);
    return v.isEmpty() ? def : QString::fromLocal8Bit(v);
}
QString ledDevice() { return value("MOLDEYE_LED_DEVICE", QStringLiteral("/dev/led")); }
QString serialDevicePrefix() { return value("MOLDEYE_SERIAL_PREFIX", QStringLiteral("/dev/ttyS")); }
int agentPort()
{
    bool ok = false;
    const int p = value("MOLDEYE_AGENT_PORT", QStringLiteral("10431")).toInt(&ok);
    // Text that isn't a number, or a port outside 1 to 65535, falls back: 8080 is taken, 0 and
    // 70000 both give 10431.
    return ok && p > 0 && p < 65536 ? p : 10431;
}
QString sysvKeyPath() { return value("MOLDEYE_SYSV_KEY_PATH", QStringLiteral("/tmp")); }
QString netplanDir() { return value("MOLDEYE_NETPLAN_DIR", QStringLiteral("/etc/netplan")); }
QString updateRoot()
{
    // The variable replaces the whole address, port and path included; the build-time host only
    // enters the default.
    return value("MOLDEYE_UPDATE_ROOT", QStringLiteral("http://" MOLDEYE_UPDATE_HOST ":10440/monitor/"));
}
QString installDir() { return value("MOLDEYE_INSTALL_DIR", QStringLiteral("/root/bin-AOI")); }
QString backlightPower()
{
    return value("MOLDEYE_BACKLIGHT", QStringLiteral("/sys/class/backlight/intel_backlight/bl_power"));
}
QString procMounts() { return value("MOLDEYE_PROC_MOUNTS", QStringLiteral("/proc/mounts")); }
QString shellDryRunLog() { return value("MOLDEYE_SHELL_DRYRUN", QString()); }
QString procNetRoute() { return value("MOLDEYE_PROC_NET_ROUTE", QStringLiteral("/proc/net/route")); }
QString procCpuinfo() { return value("MOLDEYE_PROC_CPUINFO", QStringLiteral("/proc/cpuinfo")); }
QString netcardScript()
{
    return value("MOLDEYE_NETCARD_SCRIPT", QStringLiteral("./cnt_net/tavrk40_upnetcard.py"));
}
QString netcardReport() { return value("MOLDEYE_NETCARD_REPORT", QStringLiteral("/etc/network/pyreport.txt")); }
QString simulatedCameraFrames() { return value("MOLDEYE_SIM_CAMERA_FRAMES", QString()); }
QString procNetDev() { return value("MOLDEYE_PROC_NET_DEV", QStringLiteral("/proc/net/dev")); }
}

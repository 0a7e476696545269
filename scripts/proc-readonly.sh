#!/usr/bin/env bash
# Makes the parts of the mounted /proc through which a process changes the kernel of the whole
# machine read-only, in the calling mount namespace only: the kernel settings (/proc/sys, where a
# stray write sets the host's core pattern, drops its caches or turns off its address randomisation),
# the SysRq trigger (one byte reboots the machine at once), interrupt routing, bus and file system
# settings. Reading them keeps working. The fence runs this on the host's /proc and the namespace
# wrapper again on the /proc it mounts for its process namespace (a fresh proc is writable again).
# Fails (exit 96) when one of them cannot be made read-only, and then nothing is to run.
set -euo pipefail
for p in /proc/sys /proc/sysrq-trigger /proc/irq /proc/bus /proc/fs; do
  [[ -e "$p" ]] || continue
  if ! { mount --bind "$p" "$p" && mount -o remount,bind,ro "$p"; }; then
    echo "fence-run: cannot make $p read-only; the command does not run" >&2
    exit 96
  fi
done

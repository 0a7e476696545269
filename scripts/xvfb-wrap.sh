#!/usr/bin/env bash
# Runs a command on a private Xvfb display of 1920x1080 (a real X server, for screenshots and
# window-manager-free full-screen checks).
set -euo pipefail
unset QT_QPA_PLATFORM
exec xvfb-run -a -s "-screen 0 ${XVFB_SIZE:-1920x1080x24} -nolisten tcp" "$@"

#!/usr/bin/env bash
# The soak rig's look at the screen must not hold the X server: while a client holds it, the
# station's window thread waits and its run tick reads no board input, and a mould opening that
# passes meanwhile goes unanswered. The spy library records every XGrabServer; ImageMagick's
# import, which holds the server for its capture, shows that the spy sees a grab when there is one.
#   test_soak_screenshot.sh GRABSPY_LIBRARY SCREENSHOT_SCRIPT     (on an X display)
set -euo pipefail
spy=${1:?grab spy library}
shot=${2:?screenshot script}
dir=$(mktemp -d)
want=$(xdpyinfo | awk '/dimensions:/ { print $2 }')

GRABSPY_LOG=$dir/import.grabs LD_PRELOAD=$spy import -window root "$dir/import.png"
if ! grep -q XGrabServer "$dir/import.grabs" 2>/dev/null; then
  echo "FAIL: the spy saw no grab by import; it would see none by the screenshot either"; exit 1
fi
GRABSPY_LOG=$dir/shot.grabs LD_PRELOAD=$spy bash "$shot" "$dir/screen.png"
if [[ -s "$dir/shot.grabs" ]]; then
  echo "FAIL: the rig's screenshot held the X server ($(wc -l <"$dir/shot.grabs") XGrabServer)"; exit 1
fi
got=$(identify -format '%wx%h' "$dir/screen.png")
if [[ "$got" != "$want" ]]; then
  echo "FAIL: the screenshot is $got, the screen $want"; exit 1
fi
echo "screenshot $got without holding the X server; import held it $(wc -l <"$dir/import.grabs") time(s)"

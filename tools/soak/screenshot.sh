#!/usr/bin/env bash
# The soak rig's look at the screen (the root window as a PNG), for whoever reads the run afterwards.
# xwd reads the window in one request and never holds the X server. ImageMagick's import holds it
# (XGrabServer) for its whole capture: on a busy machine that took seconds, in which the station's
# window thread waited on the server, its run tick never read the board, and a whole opening of
# the mould passed unanswered while the machine clamped again.
#   screenshot.sh OUT.png
set -euo pipefail
out=${1:?usage: screenshot.sh OUT.png}
xwd -root -silent | convert xwd:- "$out"

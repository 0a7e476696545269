#!/usr/bin/env bash
# Runs a command in a private network namespace with only loopback up, so nothing it binds or
# broadcasts reaches the host's networks. Every test that starts the station or binds its fixed
# ports goes through here. It also gets a private System V IPC namespace, so shared-memory
# frames and semaphores made by a test never meet the host's.
#
# MOLDEYE_OUTER_NETNS records the namespace the wrapper was started from (the host's). A command
# already inside is trusted only when its namespace differs from that one, so a variable leaked
# into a shell on the host can never make the wrapper skip the namespace.
set -euo pipefail
self=$(readlink /proc/self/ns/net)
if [[ "${MOLDEYE_IN_NETNS:-}" == 1 && -n "${MOLDEYE_OUTER_NETNS:-}" && "$self" != "$MOLDEYE_OUTER_NETNS" ]]; then
  exec "$@"
fi
exec unshare -n -i -- env MOLDEYE_IN_NETNS=1 MOLDEYE_OUTER_NETNS="$self" bash -c \
  '[[ "$(readlink /proc/self/ns/net)" != "$MOLDEYE_OUTER_NETNS" ]] || exit 97; ip link set lo up && exec "$@"' \
  netns-run "$@"

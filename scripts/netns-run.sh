#!/usr/bin/env bash
# Runs a command in a private network namespace with only loopback up, so nothing it binds or
# broadcasts reaches the host's networks. Every test that starts the station or binds its fixed
# ports goes through here. It also gets a private System V IPC namespace, so shared-memory
# frames and semaphores made by a test never meet the host's.
set -euo pipefail
if [[ "${MOLDEYE_IN_NETNS:-}" == 1 ]]; then exec "$@"; fi
exec unshare -n -i -- env MOLDEYE_IN_NETNS=1 bash -c 'ip link set lo up && exec "$@"' netns-run "$@"

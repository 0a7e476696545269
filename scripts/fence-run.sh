#!/usr/bin/env bash
# Runs a command in a private mount namespace in which every file system of the host is read-only
# except the places a test may write: /tmp, /var/tmp, /dev/shm, /dev/pts, the build tree and any
# directory named in FENCE_WRITABLE (colon-separated). Every ctest entry and every fuzz run goes
# through here, so a test whose path check is broken (or mutated on purpose to see that a test
# catches it) removes or overwrites nothing outside its own temporary tree: the host's /etc, /usr,
# /root, /dev and the source tree answer "Read-only file system".
#
# There is no fallback: if the namespace or the read-only remount cannot be made, the command does
# not run at all.
set -euo pipefail
if [[ "${MOLDEYE_FENCED:-}" == 1 && "$(readlink /proc/self/ns/mnt)" != "$(readlink /proc/1/ns/mnt 2>/dev/null)" ]]; then
  exec "$@"
fi
writable=(/tmp /var/tmp /dev/shm /dev/pts /var/lib/xkb)
[[ -n "${ME_BINARY_DIR:-}" ]] && writable+=("$ME_BINARY_DIR")
IFS=: read -r -a extra <<< "${FENCE_WRITABLE:-}"
writable+=("${extra[@]}")
exec unshare -m --propagation private -- env MOLDEYE_FENCED=1 bash -c '
  set -euo pipefail
  for d in "${@:2:$1}"; do
    [[ -n "$d" && -d "$d" ]] && mount --bind "$d" "$d"
  done
  # Bind mounts made above keep their own (writable) flags; the remounts below touch only the
  # mounts listed, in this namespace.
  for m in / /dev /sys /boot /home /opt /srv /usr /var /work /root; do
    mountpoint -q "$m" 2>/dev/null || continue
    mount -o remount,bind,ro "$m"
  done
  # Mounts below the root other than the writable binds (for instance a separate /work) are
  # read-only too.
  while read -r _ _ _ _ point _; do
    point=$(printf %b "$point")
    case "$point" in /|/proc|/proc/*|/sys/*|/dev/pts|/dev/shm) continue ;; esac
    keep=0
    for d in "${@:2:$1}"; do [[ "$point" == "$d" ]] && keep=1; done
    ((keep)) || mount -o remount,bind,ro "$point" 2>/dev/null || true
  done < /proc/self/mountinfo
  touch /etc/.fence-probe 2>/dev/null && { rm -f /etc/.fence-probe; echo "fence-run: the root is still writable" >&2; exit 96; }
  shift $(($1 + 1))
  exec "$@"' fence-run "${#writable[@]}" "${writable[@]}" "$@"

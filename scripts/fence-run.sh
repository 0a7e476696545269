#!/usr/bin/env bash
# Runs a command in a private mount namespace in which every file system of the host is read-only
# except the places a test may write: a private /tmp, /var/tmp and /dev/shm (each a fresh tmpfs
# that dies with the command, so nothing is shared with other users of the machine), /dev/pts, the
# build tree ($ME_BINARY_DIR) and any directory named in FENCE_WRITABLE (colon-separated). Every
# ctest entry, fuzz run and sanitizer run goes through here, so a test whose path check is broken
# (or mutated on purpose to see that a test catches it) removes or overwrites nothing outside its
# own tree: the host's /etc, /usr, /root, /dev and the source tree answer "Read-only file system".
#
# There is no fallback: if the namespace, a tmpfs or any read-only remount cannot be made, the
# command does not run at all. Test programs check MOLDEYE_FENCED and a read-only / themselves and
# refuse to start without them.
set -euo pipefail
# Already inside a fence (a test that starts a script which fences itself): the token alone is not
# trusted, only together with a root that really is read-only.
if [[ "${MOLDEYE_FENCED:-}" == 1 && ! -w / ]]; then
  exec "$@"
fi
# The source tree stays readable (read-only) even where it lives under a covered /tmp, as a fresh
# clone there does: the tests run its scripts and read its files.
source_tree=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
writable=()
[[ -n "${ME_BINARY_DIR:-}" ]] && writable+=("$ME_BINARY_DIR")
IFS=: read -r -a extra <<< "${FENCE_WRITABLE:-}"
writable+=("${extra[@]}")
exec unshare -m --propagation private -- env MOLDEYE_FENCED=1 bash -c '
  set -euo pipefail
  fail() { echo "fence-run: $*; the command does not run" >&2; exit 96; }
  src=$1
  shift
  n=$1
  dirs=("${@:2:$n}")
  shift $((n + 1))
  exec {srcfd}<"$src"
  # Hold every writable directory open before anything covers it (a build tree may live under
  # /tmp, as in a fresh clone there); it is put back in place below as a writable mount of its own.
  held=()
  for d in "${dirs[@]}"; do
    [[ -n "$d" && -d "$d" ]] || continue
    d=$(cd "$d" && pwd -P)
    exec {fd}<"$d"
    held+=("$fd:$d")
  done
  # Every mount of the host read-only, in this namespace only. One already read-only needs
  # nothing; any other that cannot be made read-only stops the run.
  while read -r _ _ _ _ point opts _; do
    point=$(printf %b "$point")
    case "$point" in /proc|/proc/*|/dev/pts) continue ;; esac
    [[ ",$opts," == *,ro,* ]] && continue
    mount -o remount,bind,ro "$point" 2>/dev/null || fail "cannot make $point read-only"
  done < /proc/self/mountinfo
  touch /etc/.fence-probe 2>/dev/null && fail "the root is still writable"
  # /proc is not a file system like the others: its kernel settings are made read-only one by one.
  bash "$src/scripts/proc-readonly.sh" || exit 96
  [[ -w / ]] && fail "the root is still writable"
  # Scratch space of its own: nothing written there is seen by, or left to, anyone else.
  for t in /tmp /var/tmp /dev/shm /var/lib/xkb; do
    [[ -d "$t" ]] || continue
    mount -t tmpfs -o mode=1777,nosuid,nodev fence "$t" || fail "cannot mount a private $t"
  done
  mkdir -p "$src" && mount --no-canonicalize --bind "/proc/self/fd/$srcfd" "$src" &&
    mount -o remount,bind,ro "$src" || fail "cannot show the source tree $src read-only"
  exec {srcfd}<&-
  for h in "${held[@]}"; do
    fd=${h%%:*} d=${h#*:}
    [[ -d "$d" ]] || mkdir -p "$d" || fail "cannot make $d"
    mount --no-canonicalize --bind "/proc/self/fd/$fd" "$d" && mount -o remount,bind,rw "$d" || fail "cannot bind $d writable"
    exec {fd}<&-
  done
  # A working directory entered before the fence still points at the mount as it was (now
  # read-only): enter it again, so that a build tree given as writable is writable here too.
  cd -- "$PWD" 2>/dev/null ||
    echo "fence-run: $PWD is not inside the fence; the command starts in it read-only" >&2
  exec "$@"' fence-run "$source_tree" "${#writable[@]}" "${writable[@]}" "$@"

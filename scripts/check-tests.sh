#!/usr/bin/env bash
# Fails when a ctest entry could run outside the fence. Every entry is made by me_test()
# (cmake/Moldeye.cmake), which puts scripts/fence-run.sh outermost and scripts/netns-run.sh inside
# it; an add_test anywhere else (or gtest's own test discovery) would run a program with the host's
# file systems writable and the host's network, so it is refused here.
# Usage: check-tests.sh [source root] [build dir]; with a configured build dir, every entry ctest
# knows is checked too.
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
build=${2:-}
bad=0
while IFS=: read -r file lineno line; do
  rel=${file#"$root"/}
  if [[ "$rel" == cmake/Moldeye.cmake && "$line" =~ ^[[:space:]]*add_test\(NAME\ \$\{name\}\ COMMAND\ \$\{_cmd\}\)$ ]]; then
    continue
  fi
  echo "tests: $rel:$lineno: a ctest entry that bypasses me_test() and so the fence: ${line#"${line%%[![:space:]]*}"}"
  bad=$((bad + 1))
done < <(find "$root" \( -name '.git' -o -path "$root/build*" \) -prune -o \
              -type f \( -name CMakeLists.txt -o -name '*.cmake' \) -print0 |
         xargs -0 grep -HniE '^[[:space:]]*(add_test|gtest_discover_tests|gtest_add_tests)[[:space:]]*\(' || true)

if [[ -n "$build" && -f "$build/CTestTestfile.cmake" ]]; then
  fence=$root/scripts/fence-run.sh wrap=$root/scripts/netns-run.sh
  while read -r name; do
    echo "tests: ctest entry $name does not start with $fence then $wrap"
    bad=$((bad + 1))
  # Read from the CTestTestfile.cmake files themselves: asking ctest would overwrite the last
  # run's log in the build tree.
  done < <(python3 - "$build" "$fence" "$wrap" <<'PY'
import os, re, sys
build, fence, wrap = sys.argv[1:4]
entry = re.compile(r'^add_test\(\[=\[(.*?)\]=\]\s+"([^"]*)"\s+"([^"]*)"', re.M)
for folder, _, files in os.walk(build):
    if "CTestTestfile.cmake" in files:
        with open(os.path.join(folder, "CTestTestfile.cmake")) as f:
            text = f.read()
        for line in re.findall(r'^add_test\(.*$', text, re.M):
            m = entry.match(line)
            if not m or m.group(2) != fence or m.group(3) != wrap:
                print(m.group(1) if m else line[:80])
PY
)
fi

if (( bad > 0 )); then
  echo "tests: $bad ctest entr(y/ies) outside the fence; make them with me_test() (cmake/Moldeye.cmake)"
  exit 1
fi
echo "tests: every ctest entry goes through me_test() (fence outermost, then a private network namespace)"

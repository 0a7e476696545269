#!/usr/bin/env bash
# The seam check (scripts/check-seams.sh) on a copy of the station's folders in a git repository of
# its own, whose first commit is the merge base: the copy as it is passes; a change that adds a
# global (with its line in scripts/globals.txt), a hook, a listener or a slot called by name, or a
# second fill of a hook, fails, each on its own, and passes again once it is taken back.
# Usage: test_seamcheck.sh <source root>
set -euo pipefail
src=${1:?source root}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t
tree=$work/tree
mkdir -p "$tree"
cp -r "$src/scripts" "$tree/"
while read -r folder _; do
  [[ -z "$folder" || "$folder" == \#* || "$folder" == allow || "$folder" == tools ]] && continue
  cp -r "$src/$folder" "$tree/"
done <"$src/scripts/layers.txt"
git -C "$tree" init -q -b main
git -C "$tree" add -A
git -C "$tree" commit -qm base
git -C "$tree" checkout -qb change

fails=0
check() {  # check <name> <expected: pass|fail> [text the findings must hold]
  local out rc=0
  out=$(bash "$tree/scripts/check-seams.sh" "$tree" 2>&1) || rc=$?
  if [[ $2 == pass && $rc -ne 0 ]] || [[ $2 == fail && $rc -eq 0 ]]; then
    echo "FAIL $1: expected the check to $2, it said:"; echo "$out"; fails=$((fails + 1)); return
  fi
  if [[ -n "${3:-}" && "$out" != *"$3"* ]]; then
    echo "FAIL $1: the findings do not name \"$3\":"; echo "$out"; fails=$((fails + 1)); return
  fi
  echo "ok   $1: $(tail -n 1 <<<"$out")"
}
undo() { git -C "$tree" checkout -q -- . && git -C "$tree" clean -qfd; }

check "the tree as it is" pass

# A global and its line: listed, yet new since the merge base. Committed, as a branch would.
echo 'extern int selectedCameraCopy;' >>"$tree/view/viewglobals.h"
echo 'selectedCameraCopy view/viewglobals.h' >>"$tree/scripts/globals.txt"
check "a new global with its line in globals.txt" fail "new global selectedCameraCopy"
git -C "$tree" commit -qam "a global"
check "a new global, committed on the branch" fail "new global selectedCameraCopy"
git -C "$tree" reset -q --hard main
# A global without its line.
echo 'extern int selectedCameraCopy;' >>"$tree/view/viewglobals.h"
check "a new global without its line" fail "new global selectedCameraCopy"
undo

# A hook: a public std::function field, in a hook record and in a class of its own.
sed -i 's|^struct ViewHooks {|struct ViewHooks {\n    std::function<void(int camera)> selectCamera;|' "$tree/view/viewglobals.h"
check "a new field of a hook record" fail "new hook ViewHooks::selectCamera"
undo
cat >>"$tree/view/viewglobals.h" <<'EOF'
class WindowNeeds {
public:
    std::function<void()> repaintWindow;
};
EOF
check "a new public std::function field" fail "new hook WindowNeeds::repaintWindow"
undo
# A private one is the class's own.
cat >>"$tree/view/viewglobals.h" <<'EOF'
class WindowNeeds {
    std::function<void()> repaint_;
};
EOF
check "a private std::function field" pass
undo

# A listener.
echo 'void setRepaintListener(std::function<void()> listener);' >>"$tree/view/viewglobals.h"
check "a new listener" fail "new listener setRepaintListener"
undo

# Slots called by name: a text, a variable holding the name, SLOT().
echo 'static void poke(QObject* w) { QMetaObject::invokeMethod(w, "CountWrite"); }' >>"$tree/view/viewglobals.cpp"
check "a new slot called by its name" fail "new slot called by name \"CountWrite\""
undo
echo 'static void poke(QObject* w, const char* slot) { QMetaObject::invokeMethod(w, slot, Qt::QueuedConnection); }' >>"$tree/view/viewglobals.cpp"
check "a new slot called by a name in a variable" fail "the name in slot"
undo
echo 'static void wire(QObject* a, QObject* b) { QObject::connect(a, SIGNAL(clicked()), b, SLOT(CountWrite())); }' >>"$tree/view/viewglobals.cpp"
check "a new SLOT() connection" fail "SLOT(CountWrite)"
undo
# A lambda or a pointer to a member is no call by name.
echo 'static void poke(QObject* w) { QMetaObject::invokeMethod(w, [w] { w->deleteLater(); }, Qt::QueuedConnection); }' >>"$tree/view/viewglobals.cpp"
check "a lambda handed to invokeMethod" pass
undo

# A hook of a record filled a second time, in another file.
echo 'static void fill() { viewHooks().paintState = [](ViewPaintState&) {}; }' >>"$tree/view/viewpaint.cpp"
check "a hook filled in two files" fail "viewHooks().paintState filled in 2 files"
undo

# A second installer of the station port.
echo 'static void take(StationPort* p) { installStationPort(p); }' >>"$tree/view/viewpaint.cpp"
check "a second installer of the station port" fail "the station port is installed in 2 places"
undo

check "the tree as it is, again" pass
if (( fails )); then
  echo "$fails case(s) failed"
  exit 1
fi

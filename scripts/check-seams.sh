#!/usr/bin/env bash
# What must not come back between the main window and the floors below it:
# - a seam filled twice: each field of a hook record (stationHooks(), viewHooks(), roiEditHooks(),
#   settingsHooks(), maintenanceHooks(), kitHost()) is filled in one source
#   file only, and the station port is installed by the window alone. A second fill once kept a raw
#   window pointer its destructor never cleared, and whichever ran last decided what a tap meant.
# - a new global: every `extern` variable of the station's folders is listed in scripts/globals.txt.
#   The list may only shrink; a global that went must leave it too, so it cannot come back unseen.
# Tests, benchmarks and tools fill seams with their own fakes and are not read.
# Usage: check-seams.sh [source root]
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
python3 - "$root" <<'PY'
import os, re, sys
root = sys.argv[1]
folders = [l.strip() for l in open(os.path.join(root, "scripts/layers.txt"), encoding="utf-8")
           if l.strip() and not l.startswith("#") and not l.startswith("allow") and l.strip() != "tools"]
sources = []
for f in folders:
    d = os.path.join(root, f)
    for dirpath, _, names in os.walk(d):
        for n in sorted(names):
            if n.endswith((".cpp", ".h")):
                sources.append(os.path.relpath(os.path.join(dirpath, n), root))

def code(path):
    text = open(os.path.join(root, path), encoding="utf-8", errors="replace").read()
    blank = lambda m: re.sub(r"[^\n]", " ", m.group(0))
    return re.sub(r"//[^\n]*|/\*.*?\*/|\"(?:\\.|[^\"\\])*\"", blank, text, flags=re.S)

seams = r"(stationHooks|viewHooks|roiEditHooks|settingsHooks|maintenanceHooks|kitHost)"
# The hooks of each seam: its std::function fields (its plain data is shared state, not a seam).
structs = {"stationHooks": ("inspection/stationhooks.h", "StationHooks"), "viewHooks": ("view/viewglobals.h", "ViewHooks"),
           "roiEditHooks": ("view/roiedit.h", "RoiEditHooks"),
           "settingsHooks": ("settings/settingshooks.h", "SettingsHooks"),
           "maintenanceHooks": ("settings/maintenance.h", "MaintenanceHooks"), "kitHost": ("widgets/kithost.h", "KitHost")}
hooks = {}
for seam, (header, name) in structs.items():
    text = code(header)
    m = re.search(r"\bstruct\s+" + name + r"\s*\{", text)
    if not m:
        print(f"seams: {header}: struct {name} not found")
        sys.exit(1)
    body = text[m.end():text.index("\n};", m.end())]
    hooks[seam] = set(re.findall(r"std::function<[^;]*>\s+(\w+)\s*;", body))
fills = {}
installs = []
externs = {}
for path in sources:
    text = code(path)
    aliases = {}
    for m in re.finditer(r"\b\w+&\s*(\w+)\s*=\s*" + seams + r"\(\)\s*;", text):
        aliases[m.group(1)] = m.group(2)
    for m in re.finditer(seams + r"\(\)\s*\.\s*(\w+)\s*=(?!=)", text):
        if m.group(2) in hooks[m.group(1)]:
            fills.setdefault((m.group(1), m.group(2)), set()).add(path)
    for alias, seam in aliases.items():
        for m in re.finditer(r"\b" + re.escape(alias) + r"\s*\.\s*(\w+)\s*=(?!=)", text):
            if m.group(1) in hooks[seam]:
                fills.setdefault((seam, m.group(1)), set()).add(path)
    for m in re.finditer(r"\binstallStationPort\s*\(\s*([^)]*)\)", text):
        if m.group(1).strip() not in ("nullptr", "StationPort* port"):
            installs.append(path)
    if path.endswith(".h"):
        for m in re.finditer(r"^extern\s+([^;({]*?)(\w+)\s*(\[[^;]*\])?\s*;", text, flags=re.M):
            externs[m.group(2)] = path
bad = 0
for (seam, field), paths in sorted(fills.items()):
    if len(paths) > 1:
        print(f"seams: {seam}().{field} filled in {len(paths)} files: {', '.join(sorted(paths))}")
        bad += 1
if len(installs) != 1:
    print(f"seams: the station port is installed in {len(installs)} places ({', '.join(installs) or 'none'}); the window alone installs it")
    bad += 1
listed = {}
for line in open(os.path.join(root, "scripts/globals.txt"), encoding="utf-8"):
    line = line.split("#", 1)[0].strip()
    if line:
        name, _, where = line.partition(" ")
        listed[name] = where.strip()
for name, path in sorted(externs.items()):
    if name not in listed:
        print(f"seams: {path}: new global {name}: the window's state goes through the station port, a floor's own state into its class")
        bad += 1
for name, path in sorted(listed.items()):
    if name not in externs:
        print(f"seams: global {name} ({path}) is gone: take it out of scripts/globals.txt")
        bad += 1
if bad:
    print(f"seams: {bad} finding(s)")
    sys.exit(1)
print(f"seams: {len(fills)} hook fields each filled once, one station port, {len(externs)} globals as listed")
PY

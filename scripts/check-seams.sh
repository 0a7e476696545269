#!/usr/bin/env bash
# What must not come back between the main window and the floors below it. Every way up from a
# floor is read, of every kind:
# - hooks: a public std::function field of a class or struct (the hook records stationHooks(),
#   viewHooks(), roiEditHooks(), maintenanceHooks(), kitHost() among them); each field of a hook
#   record is filled in one source file only. A second fill once kept a raw window pointer its
#   destructor never cleared, and whichever ran last decided what a tap meant.
# - listeners: a function that takes a std::function to call later (setListener, set...Hook, ...).
# - slots called by name: QMetaObject::invokeMethod with a slot's name (a text or a variable holding
#   one), SLOT("...") and SIGNAL("..."): a name nothing checks when it is built.
# - the station port, installed by the window alone.
# - globals: every `extern` variable of the station's folders is listed in scripts/globals.txt.
# None of them may be new: each is compared with the tree at the merge base with main (main, else
# origin/main; SEAMS_BASE=<revision> names another), so a change that adds a hook, a listener, a
# slot by name or a global fails even when it adds the global's line to scripts/globals.txt too.
# What the window needs of a floor goes through the station port (app/stationport.h), a floor's
# own state into its class. Tests, benchmarks and tools fill seams with their own fakes and are not
# read.
# Usage: check-seams.sh [source root]
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
python3 - "$root" <<'PY'
import os, re, subprocess, sys, tempfile
root = sys.argv[1]

def folders_of(tree):
    path = os.path.join(tree, "scripts/layers.txt")
    if not os.path.exists(path):
        path = os.path.join(root, "scripts/layers.txt")
    return [l.strip() for l in open(path, encoding="utf-8")
            if l.strip() and not l.startswith("#") and not l.startswith("allow") and l.strip() != "tools"]

def sources_of(tree):
    out = []
    for f in folders_of(tree):
        for dirpath, _, names in os.walk(os.path.join(tree, f)):
            for n in sorted(names):
                if n.endswith((".cpp", ".h")):
                    out.append(os.path.relpath(os.path.join(dirpath, n), tree))
    return sorted(out)

blank = lambda m: re.sub(r"[^\n]", " ", m.group(0))
TOKENS = re.compile(r"//[^\n]*|/\*.*?\*/|\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'", re.S)

def without_comments(text):
    return TOKENS.sub(lambda m: blank(m) if m.group(0)[0] == "/" else m.group(0), text)

def code(text):
    return TOKENS.sub(blank, text)

def closing_angle(text, i):
    """Index just after the '>' that closes the '<' at text[i]."""
    depth = 0
    for j in range(i, len(text)):
        c = text[j]
        if c == "<":
            depth += 1
        elif c == ">" and text[j - 1] != "-":
            depth -= 1
            if depth == 0:
                return j + 1
    return len(text)

HEAD = re.compile(r"(?<!enum\s)\b(class|struct)\s+(\w+)[^;{()]*$")
ACCESS = re.compile(r"\b(public|private|protected)\s*:(?!:)")

def scopes(text):
    """For each position of interest, whether it lies in a class body's public part: a list of
    (start, end, class name, access changes) for every class or struct body."""
    bodies, stack, last = [], [], 0
    for m in re.finditer(r"[{};]", text):
        c, at = m.group(0), m.start()
        if c == "{":
            head = HEAD.search(text[last:at])
            if head:
                stack.append([at, head.group(2), head.group(1)])
            else:
                stack.append([at, None, None])
        elif c == "}" and stack:
            start, name, kind = stack.pop()
            if name:
                bodies.append((start, at, name, kind))
        last = at + 1
    return bodies

def public_member(text, bodies, at):
    """The class whose public part holds `at` directly (not inside a function body), else None."""
    inner = None
    for start, end, name, kind in bodies:
        if start < at < end and (inner is None or start > inner[0]):
            inner = (start, end, name, kind)
    if inner is None:
        return None
    start, end, name, kind = inner
    # Not in a nested brace of the class (a function body, an initialiser).
    depth = 0
    for c in text[start + 1:at]:
        depth += c == "{"
        depth -= c == "}"
    if depth != 0:
        return None
    access = "public" if kind == "struct" else "private"
    for a in ACCESS.finditer(text, start + 1, at):
        # Only access labels of this class's own level count.
        d = text[start + 1:a.start()].count("{") - text[start + 1:a.start()].count("}")
        if d == 0:
            access = a.group(1)
    return name if access == "public" else None

FUNCTION = re.compile(r"\bstd::function\s*<")
LISTENER = re.compile(r"\b((?:set|install|register|add)\w*)\s*\(\s*(?:const\s+)?std::function\s*<")
HOOK_RECORDS = re.compile(r"\b(\w+)\s*&\s*(\w+)\s*\(\s*\)\s*;")

def seams_of(tree):
    s = {"hooks": {}, "listeners": {}, "slots": {}, "externs": {}, "records": {}, "fills": {}, "installs": []}
    texts = {p: open(os.path.join(tree, p), encoding="utf-8", errors="replace").read() for p in sources_of(tree)}
    codes = {p: code(t) for p, t in texts.items()}
    for path, text in codes.items():
        if not path.endswith(".h"):
            continue
        bodies = scopes(text)
        for m in FUNCTION.finditer(text):
            end = closing_angle(text, m.end() - 1)
            d = re.match(r"\s*(\w+)\s*(?:=[^;]*|\{[^;]*\})?;", text[end:])
            if not d:
                continue
            owner = public_member(text, bodies, m.start())
            if owner and not d.group(1).endswith("_"):
                s["hooks"][f"{owner}::{d.group(1)}"] = path
        for m in LISTENER.finditer(text):
            s["listeners"][m.group(1)] = path
        for m in re.finditer(r"^extern\s+([^;({]*?)(\w+)\s*(\[[^;]*\])?\s*;", text, flags=re.M):
            s["externs"][m.group(2)] = path
        # A hook record: a struct of hooks and the accessor that returns the one instance.
        for m in HOOK_RECORDS.finditer(text):
            s["records"][m.group(2)] = m.group(1)
    for path, text in texts.items():
        t = without_comments(text)
        for m in re.finditer(r"\binvokeMethod\s*\(", t):
            args, depth, i = [""], 0, m.end()
            while i < len(t) and len(args) < 3:
                c = t[i]
                if c in "([{":
                    depth += 1
                elif c in ")]}":
                    if depth == 0:
                        break
                    depth -= 1
                elif c == "," and depth == 0:
                    args.append("")
                    i += 1
                    continue
                args[-1] += c
                i += 1
            name = args[1].strip() if len(args) > 1 else ""
            if name.startswith('"'):
                s["slots"][f"{path}: {name}"] = path
            elif re.fullmatch(r"[A-Za-z_]\w*", name):
                s["slots"][f"{path}: the name in {name}"] = path
        for m in re.finditer(r"\b(SLOT|SIGNAL)\s*\(\s*(\w+)", t):
            s["slots"][f"{path}: {m.group(1)}({m.group(2)})"] = path
    # Fills of the hook records' fields, through the accessor or a reference taken from it.
    record_hooks = {}
    for accessor, struct in s["records"].items():
        record_hooks[accessor] = {h.split("::", 1)[1] for h in s["hooks"] if h.split("::", 1)[0] == struct}
    record_hooks = {a: f for a, f in record_hooks.items() if f}
    names = "|".join(sorted(record_hooks)) or "(?!)"
    for path, text in codes.items():
        aliases = {}
        for m in re.finditer(r"\b\w+&\s*(\w+)\s*=\s*(" + names + r")\(\)\s*;", text):
            aliases[m.group(1)] = m.group(2)
        for m in re.finditer(r"\b(" + names + r")\(\)\s*\.\s*(\w+)\s*=(?!=)", text):
            if m.group(2) in record_hooks[m.group(1)]:
                s["fills"].setdefault((m.group(1), m.group(2)), set()).add(path)
        for alias, seam in aliases.items():
            for m in re.finditer(r"\b" + re.escape(alias) + r"\s*\.\s*(\w+)\s*=(?!=)", text):
                if m.group(1) in record_hooks[seam]:
                    s["fills"].setdefault((seam, m.group(1)), set()).add(path)
        for m in re.finditer(r"\binstallStationPort\s*\(\s*([^)]*)\)", text):
            if m.group(1).strip() not in ("nullptr", "StationPort* port"):
                s["installs"].append(path)
    return s

def listed_globals(tree):
    path = os.path.join(tree, "scripts/globals.txt")
    listed = {}
    if os.path.exists(path):
        for line in open(path, encoding="utf-8"):
            line = line.split("#", 1)[0].strip()
            if line:
                name, _, where = line.partition(" ")
                listed[name] = where.strip()
    return listed

def git(*args):
    return subprocess.run(["git", "-C", root, *args], capture_output=True, text=True)

def merge_base():
    wanted = os.environ.get("SEAMS_BASE")
    if wanted:
        r = git("rev-parse", "--verify", "-q", wanted + "^{commit}")
        if r.returncode != 0:
            print(f"seams: SEAMS_BASE={wanted} is no revision of {root}")
            sys.exit(1)
        return r.stdout.strip(), wanted
    if git("rev-parse", "--is-inside-work-tree").returncode != 0:
        return None, None
    for ref in ("main", "origin/main", "refs/remotes/origin/HEAD"):
        r = git("merge-base", "HEAD", ref)
        if r.returncode == 0 and r.stdout.strip():
            return r.stdout.strip(), ref
    return None, None

now = seams_of(root)
bad = 0
for (seam, field), paths in sorted(now["fills"].items()):
    if len(paths) > 1:
        print(f"seams: {seam}().{field} filled in {len(paths)} files: {', '.join(sorted(paths))}")
        bad += 1
if len(now["installs"]) != 1:
    print(f"seams: the station port is installed in {len(now['installs'])} places ({', '.join(now['installs']) or 'none'}); the window alone installs it")
    bad += 1
listed = listed_globals(root)
for name, path in sorted(now["externs"].items()):
    if name not in listed:
        print(f"seams: {path}: new global {name}: the window's state goes through the station port, a floor's own state into its class")
        bad += 1
for name, path in sorted(listed.items()):
    if name not in now["externs"]:
        print(f"seams: global {name} ({path}) is gone: take it out of scripts/globals.txt")
        bad += 1

base, ref = merge_base()
if base is None:
    print("seams: no merge base with main: only the list of globals is compared")
    since = ""
else:
    with tempfile.TemporaryDirectory() as tmp:
        paths = ["scripts"] + folders_of(root)
        listing = git("ls-tree", "--name-only", base, "--", *paths).stdout.split()
        archive = subprocess.run(["git", "-C", root, "archive", "--format=tar", base, "--", *listing],
                                 capture_output=True)
        if archive.returncode != 0:
            print(f"seams: the tree of {base[:10]} could not be read: {archive.stderr.decode(errors='replace').strip()}")
            sys.exit(1)
        subprocess.run(["tar", "-x", "-C", tmp], input=archive.stdout, check=True)
        then = seams_of(tmp)
        then_globals = set(listed_globals(tmp)) | set(then["externs"])
    kinds = (("hooks", "new hook", "a window-facing need is an entry of the station port"),
             ("listeners", "new listener", "a window-facing need is an entry of the station port"),
             ("slots", "new slot called by name", "call it through a pointer to a member or a lambda"))
    for kind, what, instead in kinds:
        for key in sorted(set(now[kind]) - set(then[kind])):
            print(f"seams: {now[kind][key]}: {what} {key.split(': ', 1)[-1]} (not at the merge base {base[:10]}): {instead}")
            bad += 1
    for name in sorted(set(now["externs"]) - then_globals):
        print(f"seams: {now['externs'][name]}: new global {name} (not at the merge base {base[:10]}): the window's state goes through the station port, a floor's own state into its class")
        bad += 1
    since = f", none new since the merge base with {ref} ({base[:10]})"
if bad:
    print(f"seams: {bad} finding(s)")
    sys.exit(1)
print(f"seams: {len(now['fills'])} hook fields each filled once, {len(now['hooks'])} hooks, {len(now['listeners'])} listeners, "
      f"{len(now['slots'])} slots called by name, one station port, {len(now['externs'])} globals as listed{since}")
PY

#!/usr/bin/env bash
# Fails when a class that is the one owner of some state shows a data member outside its private
# part. The run cycle owns the station's run state, screen mode and result states: a public field
# lets the window or a page write a copy of its own again, and two copies of the run state once
# lifted an NG alarm without a look at the mould. Such a class is read through its accessors and
# changed through its operations only; the compiler keeps private fields private, this keeps them
# private.
# Usage: check-owners.sh [source root]; prints each offending member as file:line.
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)

# header, class
owners=(
  "station/runcycle.h RunCycle"
)

bad=0
for entry in "${owners[@]}"; do
  read -r header cls <<<"$entry"
  if [[ ! -f "$root/$header" ]]; then
    echo "owners: $header: missing (class $cls)"
    bad=$((bad + 1))
    continue
  fi
  out=$(python3 - "$root/$header" "$cls" "$header" <<'EOF'
import re, sys
path, cls, rel = sys.argv[1], sys.argv[2], sys.argv[3]
text = open(path, encoding="utf-8").read()
# Comments and literals out, line numbers kept.
def blank(m):
    return re.sub(r"[^\n]", " ", m.group(0))
text = re.sub(r"//[^\n]*|/\*.*?\*/|\"(?:\\.|[^\"\\])*\"|'(?:\\.|[^'\\])*'", blank, text, flags=re.S)
m = re.search(r"\bclass\s+" + re.escape(cls) + r"\b[^;{]*\{", text)
if not m:
    print(f"owners: {rel}: class {cls} not found")
    sys.exit(1)
i = m.end()
depth = 1          # braces
paren = 0          # parentheses
access = "private"
stmt, stmt_line = "", None
found = []
def no_templates(s):
    # Template arguments out (std::function<void()> is a type, not a function).
    while True:
        t = re.sub(r"<[^<>]*>", "", s)
        if t == s:
            return s
        s = t
def line_of(pos):
    return text.count("\n", 0, pos) + 1
def judge(s, line):
    s = " ".join(s.split())
    if not s or access == "private":
        return
    if re.match(r"(enum|using|typedef|friend|static|class|struct|template|union)\b", s):
        return
    # The declarator part: up to an initialiser.
    head = no_templates(re.split(r"=(?!=)|\{", s, maxsplit=1)[0])
    if "(" in head or "operator" in head or head.startswith("~"):
        return  # a function (or a constructor)
    found.append((line, s))
while i < len(text) and depth > 0:
    ch = text[i]
    if depth == 1 and paren == 0:
        if stmt.strip() == "" and ch.isspace():
            i += 1
            continue
        a = re.match(r"(public|protected|private)\s*:(?!:)", text[i:])
        if stmt.strip() == "" and a:
            access = a.group(1)
            i += a.end()
            continue
        if stmt_line is None and not ch.isspace():
            stmt_line = line_of(i)
        if ch == ";":
            judge(stmt, stmt_line)
            stmt, stmt_line = "", None
            i += 1
            continue
        if ch == "{":
            # A body (function, enum, nested type) or a brace initialiser: skip to its end.
            start_stmt = stmt
            d = 1
            j = i + 1
            while j < len(text) and d > 0:
                if text[j] == "{":
                    d += 1
                elif text[j] == "}":
                    d -= 1
                j += 1
            head = no_templates(" ".join(start_stmt.split()))
            is_function = "(" in re.split(r"=", head, maxsplit=1)[0]
            is_type = re.match(r"(enum|class|struct|union)\b", head) is not None
            if is_function and not is_type:
                stmt, stmt_line = "", None  # an inline body ends the declaration
            else:
                stmt += " {...}"
            i = j
            continue
        if ch == "}":
            depth -= 1
            break
        stmt += ch
        if ch == "(":
            paren += 1
        i += 1
        continue
    if ch == "(":
        paren += 1
    elif ch == ")":
        paren -= 1
    stmt += ch
    i += 1
for line, s in found:
    print(f"owners: {rel}:{line}: {cls} shows a data member outside its private part: {s}")
sys.exit(1 if found else 0)
EOF
  ) || { echo "$out"; bad=$((bad + 1)); continue; }
done
if (( bad > 0 )); then
  echo "owners: $bad class(es) with data open to writers outside them"
  exit 1
fi
echo "owners: ${#owners[@]} class(es), every field private"

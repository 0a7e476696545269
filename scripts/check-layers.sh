#!/usr/bin/env bash
# Fails when a file of a lower folder includes a header of a higher one (order: scripts/layers.txt),
# when a ctest entry bypasses the fence (scripts/check-tests.sh), or when a class that owns state
# shows a field outside its private part (scripts/check-owners.sh).
# Usage: check-layers.sh [source root]; prints each offending include as file:line.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
layers=$(dirname "$0")/layers.txt
[[ -f "$root/scripts/layers.txt" ]] && layers=$root/scripts/layers.txt

declare -A rank allowed
n=0
while read -r first second third _; do
  [[ -z "$first" || "$first" == \#* ]] && continue
  if [[ "$first" == allow ]]; then
    allowed["$second $third"]=1
  else
    rank[$first]=$n
    n=$((n + 1))
  fi
done <"$layers"

bad=0
checked=0
for folder in "${!rank[@]}"; do
  [[ -d "$root/$folder" ]] || continue
  checked=$((checked + $(find "$root/$folder" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) | wc -l)))
  while IFS=: read -r file lineno line; do
    [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([a-z_0-9]+)/([^\"]+)\" ]] || continue
    target=${BASH_REMATCH[1]}
    header="$target/${BASH_REMATCH[2]}"
    [[ -n "${rank[$target]+x}" ]] || continue
    if (( rank[$target] > rank[$folder] )) && [[ -z "${allowed["$folder $header"]+x}" ]]; then
      echo "layers: ${file#"$root"/}:$lineno: $folder/ includes $header from a higher folder ($target/)"
      bad=$((bad + 1))
    fi
  done < <(grep -rnE --include='*.h' --include='*.cpp' --include='*.c' \
                '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$root/$folder" || true)
done

# Every ctest entry inside the fence: checked with the layers, since both guard what a change
# may do to the rest of the tree.
tests=0
bash "$(dirname "$0")/check-tests.sh" "$root" || tests=1
# The one owner of the run state keeps its fields to itself.
bash "$(dirname "$0")/check-owners.sh" "$root" || tests=1
# One fill per seam, one station port, no new global.
bash "$(dirname "$0")/check-seams.sh" "$root" || tests=1

if (( bad > 0 )); then
  echo "layers: $bad include(s) against the order in scripts/layers.txt"
  exit 1
fi
echo "layers: $checked files, every include goes down (scripts/layers.txt)"
exit "$tests"

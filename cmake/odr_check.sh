#!/usr/bin/env bash
# Fails when one program's objects define one name twice in ways that differ: out of line in one object
# and inline in another (weak, or for an inline variable and an inline function's static variable a
# unique global, which nm lists as "u"). The linker then keeps one of them without a word, and code compiled
# against the other definition's layout corrupts memory where it inlines its own and calls the other,
# which often only optimisation shows. Usage: odr_check.sh OBJECT... (or one CMake list of them)
set -euo pipefail
IFS=';' read -r -a objects <<<"$(IFS=';'; echo "$*")"
# LLVM's nm lists the same symbols with the same letters as binutils' nm, in a quarter of the time on the
# sanitizer build's objects; either will do. Only external names can be defined twice, and the order within
# an object does not matter, so local names are left out and nothing is sorted.
lister=nm
for candidate in llvm-nm llvm-nm-14; do
  if command -v "$candidate" >/dev/null; then
    lister=$candidate
    break
  fi
done
"$lister" --defined-only --extern-only --no-sort -A "${objects[@]}" 2>/dev/null | awk '
  # object:address type name (binutils) or object: address type name (LLVM)
  NF >= 3 {
    type = $(NF - 1); name = $NF; file = $1
    sub(/:[^:]*$/, "", file)
    if (type ~ /^[TDBR]$/) strong[name] = strong[name] ? strong[name] : file
    else if (type ~ /^[WVu]$/) weak[name] = weak[name] ? weak[name] : file
  }
  END {
    found = 0
    for (name in strong)
      if (name in weak) {
        printf "%s: defined out of line in %s and inline in %s\n", name, strong[name], weak[name]
        found = 1
      }
    exit found
  }' | { c++filt || cat; }
exit "${PIPESTATUS[1]}"

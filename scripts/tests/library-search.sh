#!/usr/bin/env bash
# The programs and libraries of the output folder look for their libraries in
# that folder and the system's, never in the folder they were started from:
# a library planted there would be loaded into the client. The dynamic loader
# itself is asked where it looks (its list mode maps the libraries and runs
# no code of theirs) for each program and library, started from an empty
# folder.
#   library-search.sh <output folder>
set -uo pipefail
out=$(cd "$1" && pwd)
# The loader the programs name (the system's own, whatever the machine).
loader=""
for file in "$out"/*; do
  [ -f "$file" ] && [ -x "$file" ] || continue
  loader=$(readelf -l "$file" 2>/dev/null | sed -n 's/.*Requesting program interpreter: \(.*\)]$/\1/p')
  [ -n "$loader" ] && break
done
[ -x "$loader" ] || { echo "no program in $out names its dynamic loader"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

checked=0
failed=0
for file in "$out"/*; do
  [ -f "$file" ] || continue
  # ELF files only: scripts and data lie beside the programs.
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  trace=$( (cd "$tmp" && LD_DEBUG=libs "$loader" --list "$file") 2>&1 >/dev/null)
  # Nothing to search for: no libraries, or the loader refused the file.
  grep -q 'find library=' <<<"$trace" || continue
  checked=$((checked + 1))
  wrong=$(sed -n 's/.*trying file=\([^/].*\)$/\1/p' <<<"$trace" | sort -u)
  if [ -n "$wrong" ]; then
    echo "$(basename "$file") looks for libraries in the folder it is started from:"
    sed 's/^/  /' <<<"$wrong" | head -5
    failed=$((failed + 1))
  fi
done
if [ "$checked" -eq 0 ]; then
  echo "no program or library with libraries to find in $out"
  exit 1
fi
echo "$checked programs and libraries checked, $failed search the starting folder"
[ "$failed" -eq 0 ]

#!/usr/bin/env bash
# uninstall.sh MANIFEST: removes every file cmake --install listed in MANIFEST (make
# uninstall passes build/install_manifest.txt), then each folder of ours it leaves empty:
# the folders named pulsetap, and those below them. Other folders (bin/, share/doc/) stay.
set -eu
manifest=${1:?usage: uninstall.sh MANIFEST}
if [ ! -f "$manifest" ]; then
  echo "uninstall: $manifest is missing: nothing was installed from this tree (make install)" >&2
  exit 1
fi
removed=0
dirs=()
while IFS= read -r file || [ -n "$file" ]; do
  [ -n "$file" ] || continue
  if [ -e "$file" ] || [ -L "$file" ]; then
    rm -f "$file"
    removed=$((removed + 1))
  fi
  dir=$(dirname "$file")
  case "$dir" in */pulsetap|*/pulsetap/*) dirs+=("$dir") ;; esac
done < "$manifest"
# Deepest first, so a folder is empty once its subfolders are gone.
if [ ${#dirs[@]} -gt 0 ]; then
  printf '%s\n' "${dirs[@]}" | awk '{ d = $0; while (d ~ /\/pulsetap(\/|$)/) { print d; sub(/\/[^\/]*$/, "", d) } }' |
    sort -u | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2- |
    while IFS= read -r d; do rmdir "$d" 2>/dev/null || true; done
fi
echo "uninstall: removed $removed file(s) listed in $manifest"

#!/usr/bin/env bash
# uninstall.sh MANIFEST [FOLDERS]: removes every file cmake --install listed in MANIFEST (make
# uninstall passes build/install_manifest.txt), then each folder of ours it leaves empty:
# the folders named pulsetap and those below them, and every folder FOLDERS names (make
# uninstall passes build/install_folders.txt: the folders the installs made, which did not
# exist before). A folder that existed before the install stays, empty or not; FOLDERS then
# keeps only the folders that are still there.
set -eu
manifest=${1:?usage: uninstall.sh MANIFEST [FOLDERS]}
folders=${2:-}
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
{
  if [ ${#dirs[@]} -gt 0 ]; then
    printf '%s\n' "${dirs[@]}" | awk '{ d = $0; while (d ~ /\/pulsetap(\/|$)/) { print d; sub(/\/[^\/]*$/, "", d) } }'
  fi
  if [ -n "$folders" ] && [ -f "$folders" ]; then grep -v '^$' "$folders" || true; fi
} | sort -u | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2- |
  # Deepest first, so a folder is empty once its subfolders are gone.
  while IFS= read -r d; do rmdir "$d" 2>/dev/null || true; done
if [ -n "$folders" ] && [ -f "$folders" ]; then
  kept=$(while IFS= read -r d; do [ -n "$d" ] && [ -d "$d" ] && echo "$d"; done < "$folders" || true)
  if [ -n "$kept" ]; then echo "$kept" > "$folders"; else rm -f "$folders"; fi
fi
echo "uninstall: removed $removed file(s) listed in $manifest"

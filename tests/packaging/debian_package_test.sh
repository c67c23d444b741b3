#!/usr/bin/env bash
# The Debian package: cpack builds it from this tree; it holds exactly the install tree under
# /usr (dpkg-deb -c), depends on octave and on the package of every library the modules
# link, and the modules run from its unpacked content.
. "$(dirname "$0")/packaging_test_common.sh" "$1"
command -v dpkg-deb > /dev/null || { echo "SKIPPED: no dpkg-deb here"; exit 77; }
cpack --config "$build/CPackConfig.cmake" -B "$scratch" > "$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(echo "$scratch"/pulsetap_*.deb)
[ -f "$deb" ] || { cat "$scratch/cpack.log"; fail "no .deb written"; }

actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./usr/||' | sort)
expected=$(expected_tree_files)
[ "$actual" = "$expected" ] || { diff <(echo "$expected") <(echo "$actual"); fail "package files differ"; }

depends=$(dpkg-deb -f "$deb" Depends)
names=$(echo "$depends" | tr ',' '\n' | awk '{print $1}')  # package names, without versions
grep -qxF octave <<< "$names" || fail "no octave in Depends: $depends"
for module in "$build/mex/navwatch$mex" "$build/mex/packet/pulsetap$mex" "$build/mex/stream/pulsetap$mex"; do
  for lib in $(objdump -p "$module" | awk '$1 == "NEEDED" {print $2}'); do
    path=$(ldd "$module" | awk -v l="$lib" '$1 == l {print $3}')
    [ -n "$path" ] || continue  # the dynamic loader itself
    # dpkg knows a file by the path its package installed, which a symbolic link (or the
    # merged /usr) can hide: try the path as found, then the file it resolves to.
    owner=""
    for p in "$path" "$(readlink -f "$path")"; do
      owner=$(dpkg -S "$p" 2>/dev/null | head -n 1 | cut -d: -f1) && [ -n "$owner" ] && break
    done
    [ -n "$owner" ] || fail "no Debian package owns $path"
    grep -qxF "$owner" <<< "$names" ||
      fail "$(basename "$module") links $lib from $owner, which Depends lacks: $depends"
  done
done

dpkg-deb -x "$deb" "$scratch/unpacked"
lib=$scratch/unpacked/usr/lib/pulsetap
check_modules "$lib" "$lib/packet" "$lib/stream"
echo "PASSED: $(basename "$deb"), Depends: $depends"

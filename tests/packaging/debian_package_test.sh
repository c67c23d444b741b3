#!/usr/bin/env bash
# The Debian package: cpack builds it from this tree; it holds exactly the install tree under
# /usr (dpkg-deb -c) with its documentation uncompressed, every link of it holding, and a
# compressed changelog, depends on the
# Octave ABI the modules were built against and on the package of every library the
# modules link, calls no ldconfig, shows the addpath lines at configure, and the modules
# and pulsetap-try run from its unpacked content.
. "$(dirname "$0")/packaging_test_common.sh" "$1"
command -v dpkg-deb > /dev/null || { echo "SKIPPED: no dpkg-deb here"; exit 77; }
cpack --config "$build/CPackConfig.cmake" -B "$scratch" > "$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(echo "$scratch"/pulsetap_*.deb)
[ -f "$deb" ] || { cat "$scratch/cpack.log"; fail "no .deb written"; }

actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./usr/||' | sort)
expected=$(expected_tree_files deb)
[ "$actual" = "$expected" ] || { diff <(echo "$expected") <(echo "$actual"); fail "package files differ"; }

depends=$(dpkg-deb -f "$deb" Depends)
names=$(echo "$depends" | tr ',' '\n' | awk '{print $1}')  # package names, without versions
grep -qxF octave <<< "$names" || fail "no octave in Depends: $depends"
abi=$(dpkg-query -W -f='${Provides}' octave | grep -o 'octave-abi-[0-9]*')
[ -n "$abi" ] || fail "the installed octave provides no octave-abi-N"
grep -qxF "$abi" <<< "$names" || fail "Depends lacks $abi, the ABI of the installed octave: $depends"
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

# Maintainer scripts: none calls ldconfig (nothing is in a linker path); postinst, run as
# dpkg runs it at configure, prints addpath lines for /usr.
dpkg-deb -e "$deb" "$scratch/control"
if grep -l ldconfig "$scratch"/control/* 2> /dev/null; then fail "the package calls ldconfig"; fi
sh "$scratch/control/postinst" configure > "$scratch/postinst.out" 2>&1 || fail "postinst configure"
for folder in /usr/lib/pulsetap/packet /usr/lib/pulsetap/stream /usr/share/pulsetap/examples; do
  grep -qF "addpath('$folder')" "$scratch/postinst.out" || { cat "$scratch/postinst.out"; fail "postinst names no $folder"; }
done

dpkg-deb -x "$deb" "$scratch/unpacked"
doc=$scratch/unpacked/usr/share/doc/pulsetap
version=$(dpkg-deb -f "$deb" Version)
zcat "$doc/changelog.gz" | head -n 1 | grep -q "^pulsetap ($version) " || fail "changelog.gz is not for $version"
cmp -s "$doc/README.md" "$repo/README.md" || fail "README.md is not the README"
check_docs "$doc"
grep -q "^License: MIT" "$doc/copyright" || fail "copyright names no MIT licence"
lib=$scratch/unpacked/usr/lib/pulsetap
check_modules "$lib" "$lib/packet" "$lib/stream"
check_try "$scratch/unpacked/usr"
echo "PASSED: $(basename "$deb"), Depends: $depends"

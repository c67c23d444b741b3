#!/usr/bin/env bash
# header_structure_test.sh CXX REPO_DIR: the host layer's headers have the structure of
# MathWorks' published ones, so a source that would not build against those does not build
# against ours either. Each row compiles (or compiles and links) a few lines and expects
# success or a failure naming the cause:
# - mex.hpp brings no data types; MatlabDataArray.hpp does;
# - an ArgumentList is incomplete without mexAdapter.hpp (no indexing, no size);
# - mexAdapter.hpp defines the entry points non-inline: two sources of one module that
#   include it fail to link;
# - every header of the module layer (src/, MATLAB_COMMON/Util) builds on its own: one that
#   uses matlab::data includes MatlabDataArray.hpp itself, since MathWorks' mex.hpp brings
#   no data types and an includer that happens to include it first may not always do so.
set -u
cxx=$1
repo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags=(-std=c++17 -I"$repo/matlabhost/include" -I"$repo/matlabhost/testing/include" -I"$repo/src")

write() {  # NAME LINES...: a source file of the given lines
  local name=$1
  shift
  printf '%s\n' "$@" > "$work/$name.cpp"
}
write only_mex '#include "mex.hpp"' 'matlab::data::ArrayFactory factory;'
write mex_and_data '#include "mex.hpp"' '#include "MatlabDataArray.hpp"' 'matlab::data::ArrayFactory factory;'
write index_list '#include "MatlabDataArray.hpp"' '#include "mex.hpp"' \
  'matlab::data::Array first(matlab::mex::ArgumentList& inputs) { return inputs[0]; }'
write size_list '#include "MatlabDataArray.hpp"' '#include "mex.hpp"' \
  'std::size_t count(matlab::mex::ArgumentList& inputs) { return inputs.size(); }'
write index_list_adapter '#include "MatlabDataArray.hpp"' '#include "mex.hpp"' '#include "mexAdapter.hpp"' \
  'matlab::data::Array first(matlab::mex::ArgumentList& inputs) { return inputs[0]; }'
write adapter_a '#include "mexAdapter.hpp"'
write adapter_b '#include "mexAdapter.hpp"'
write logic '#include "mex.hpp"' 'struct Logic : matlab::mex::Function {};' 'int main() { Logic logic; return 0; }'

failures=0
# expect ok|fail WHAT PATTERN -- COMMAND...: PATTERN must be in the compiler's output on failure.
expect() {
  local want=$1 what=$2 pattern=$3
  shift 4
  local out status
  out=$("$@" 2>&1)
  status=$?
  if [ "$want" = ok ] && [ $status -ne 0 ]; then
    echo "FAILED: $what: expected it to build, the compiler said:"; echo "$out" | head -n 5
    failures=$((failures + 1))
  elif [ "$want" = fail ] && { [ $status -eq 0 ] || ! grep -q -E "$pattern" <<<"$out"; }; then
    echo "FAILED: $what: expected a failure matching '$pattern', got status $status:"; echo "$out" | head -n 5
    failures=$((failures + 1))
  else
    echo "ok: $what"
  fi
}
c() { "$cxx" "${flags[@]}" -fsyntax-only "$work/$1.cpp"; }
expect fail "matlab::data with only mex.hpp" "ArrayFactory" -- c only_mex
expect ok   "matlab::data with MatlabDataArray.hpp" "" -- c mex_and_data
expect fail "indexing an ArgumentList without mexAdapter.hpp" "incomplete|MexIORange" -- c index_list
expect fail "sizing an ArgumentList without mexAdapter.hpp" "incomplete|MexIORange" -- c size_list
expect ok   "indexing an ArgumentList in the entry source" "" -- c index_list_adapter
expect fail "mexAdapter.hpp in two sources of one module" "multiple definition" -- \
  "$cxx" "${flags[@]}" "$work/adapter_a.cpp" "$work/adapter_b.cpp" "$work/logic.cpp" -o "$work/two"
expect ok   "mexAdapter.hpp in the one entry source" "" -- \
  "$cxx" "${flags[@]}" "$work/adapter_a.cpp" "$work/logic.cpp" -o "$work/one"

# Each header alone, as the only include of a source, with the definitions its module's
# build gives it (MATLAB_COMMON/Util: the stream build's profile; src/: the packet build's).
# Four at a time: each parses Asio and the host layer.
header_alone() {  # HEADER: compiles a source that includes only HEADER; a failure in HEADER's .failed
  local header=$1 defs=(-DSYNCUDP_PROFILE_PACKET) name
  case $header in MATLAB_COMMON/*) defs=(-DSYNCUDP_PROFILE_STREAM -I"$repo/MATLAB_COMMON/Util") ;; esac
  name="$work/alone_$(tr '/.' '__' <<<"$header")"
  printf '#include "%s"\n' "$repo/$header" > "$name.cpp"
  "$cxx" "${flags[@]}" "${defs[@]}" -fsyntax-only "$name.cpp" > "$name.log" 2>&1 ||
    { echo "$header"; head -n 3 "$name.log"; } > "$name.failed"
}
for header in $(cd "$repo" && find src MATLAB_COMMON/Util -name '*.hpp' | sort); do
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n; done
  header_alone "$header" &
done
wait
failed=$(cat "$work"/alone_*.failed 2>/dev/null)
if [ -n "$failed" ]; then
  echo "FAILED: headers that do not build on their own:"; echo "$failed"
  failures=$((failures + 1))
else
  echo "ok: every module-layer header builds on its own"
fi
[ $failures -eq 0 ]

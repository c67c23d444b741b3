#!/usr/bin/env bash
# A module load leaves the host's allocator as it was: allocator_test.sh OCTAVE_CLI BUILD_DIR
# Octave's large temporaries (B = A + 1 on 2M doubles, 16 MB) come from glibc's heap once its
# sliding mmap threshold has risen past them; a module that fixed the threshold for the
# process would turn each one into a fresh mapping and munmap for the rest of the session.
# The munmap calls of 300 such additions, counted by strace over the whole Octave run, must
# be the same with `pulsetap(8); clear pulsetap` first as without (Octave's own start and
# exit make about ten): at most a few more, never one per addition.
set -u
octave=$1 build=$2
work=$(mktemp -d /tmp/pulsetap-allocator-XXXXXX)
trap 'rm -rf "$work"' EXIT
command -v strace > /dev/null || { echo "SKIPPED: strace is not installed (scripts/install-deps.sh)"; exit 0; }

munmaps() {  # munmap calls of one Octave run of the loop, with $1 before it
  strace -f -c -e trace=munmap -o "$work/count" "$octave" -q --norc --no-gui --no-window-system --eval \
    "addpath('$build/mex/packet'); A = rand(2e6, 1); $1 for k = 1:300, B = A + 1; end" > /dev/null 2>&1
  awk '$NF == "munmap" { print $(NF - 1) + 0 }' "$work/count"
}
alone=$(munmaps "")
loaded=$(munmaps "pulsetap(8); clear pulsetap;")
echo "munmap calls over 300 additions: ${alone:-?} without the module, ${loaded:-?} after loading and clearing it"
[ -n "$alone" ] && [ -n "$loaded" ] || { echo "FAILED: strace counted no munmap"; exit 1; }
[ "$loaded" -le $((alone + 5)) ] || { echo "FAILED: loading the module made Octave's temporaries mappings of their own"; exit 1; }
echo "PASSED: allocator_test"

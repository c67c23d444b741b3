#!/usr/bin/env bash
# full_disk_test.sh OCTAVE_CLI BUILD_DIR: the stream build records onto a file system that
# fills up (a 48 KiB tmpfs, FULL_DISK_DIR, mounted in a mount namespace of this test's own,
# so nothing of the machine's changes), through stream_full_disk_test.m in octave-cli.
# Skips (a "SKIPPED:" line) where no mount namespace can be made.
set -u
octave=$1 build=$2
repo=$(cd "$(dirname "$0")/../.." && pwd)
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
if [ "${FULL_DISK_INNER:-}" != 1 ]; then
  if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
    exec unshare -m --propagation private env FULL_DISK_INNER=1 "$self" "$@"
  fi
  if unshare -rm true 2>/dev/null; then
    exec unshare -rm --propagation private env FULL_DISK_INNER=1 "$self" "$@"
  fi
  echo "SKIPPED: no mount namespace can be made here, so no small file system can be mounted"
  exit 0
fi
disk=$(mktemp -d /tmp/pulsetap-full-disk-XXXXXX)
trap 'umount "$disk" 2>/dev/null; rmdir "$disk"' EXIT
if ! mount -t tmpfs -o size=48k tmpfs "$disk"; then
  echo "SKIPPED: cannot mount a tmpfs in this mount namespace"
  exit 0
fi
export FULL_DISK_DIR=$disk
"$repo/scripts/octave-test.sh" "$octave" "$build" "$repo/tests/stream/stream_full_disk_test.m"

#!/usr/bin/env bash
# Installs the Debian packages the build, tests and demo need, when any is missing.
# As root it runs apt-get; otherwise it prints the exact command and fails.
set -eu
packages=(
  cmake make g++ clang pkg-config
  # libFuzzer and the sanitizer runtimes for clang (make fuzz, and the fuzz smoke runs)
  libclang-rt-14-dev
  libboost-dev libboost-system-dev libboost-thread-dev libboost-chrono-dev
  libboost-atomic-dev libboost-date-time-dev
  libreaderwriterqueue-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  octave liboctave-dev
  iproute2 util-linux
  # the allocator check counts a host's munmap calls (tests/packet/allocator_test.sh)
  strace
  tshark
  # octave-cli draws the demo's range-Doppler picture through gnuplot, which needs a font
  gnuplot-nox fonts-freefont-otf
  # make deb: cpack reads the libraries the modules link with dpkg-shlibdeps and file
  dpkg-dev file
  # the documentation link check (tests/docs)
  python3
)
packages+=(${EXTRA_PACKAGES:-})
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in *"install ok installed"*) ;; *) missing+=("$p") ;; esac
done
[ ${#missing[@]} -eq 0 ] && exit 0
command="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" != 0 ]; then
  echo "Missing Debian packages. Install them with:" >&2
  echo "  sudo apt-get update && sudo $command" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# tshark's wireshark-common asks whether non-root users may capture: answer no up front
# (our dissector test captures as root or inside its own user namespace).
echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
apt-get update -qq
$command

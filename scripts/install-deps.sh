#!/usr/bin/env bash
# install-deps.sh [--tests]: installs the Debian packages that are missing.
# Without --tests: what building and installing the modules and simulators needs (make,
# make install, make deb, make octave-pkg). With --tests: also what the tests, the
# sanitizer and fuzz trees, the benchmarks and the demo need (make test, make bench,
# make demo). As root it runs apt-get; otherwise it prints the exact command and fails.
set -eu
build_packages=(
  cmake make g++ pkg-config
  libboost-dev libboost-system-dev libboost-date-time-dev
  libreaderwriterqueue-dev
  # mkoctfile and Octave's headers; CMake also asks octave-cli for its folders
  octave liboctave-dev
  # radarsim --replay reads captures with libpcap
  libpcap-dev
  # make deb: cpack reads the libraries the modules link with dpkg-shlibdeps and file
  dpkg-dev file
)
test_packages=(
  clang
  # libFuzzer and the sanitizer runtimes for clang (make fuzz, and the fuzz smoke runs)
  libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # the private network namespace every test, the demo and try.sh run in
  iproute2 util-linux
  tshark
  # the replay test captures radarsim's traffic inside the namespace
  tcpdump
  # the allocator check counts a host's munmap calls (tests/packet/allocator_test.sh)
  strace
  # octave-cli draws the demo's range-Doppler picture through gnuplot, which needs a font
  gnuplot-nox fonts-freefont-otf
  # the documentation link check (tests/docs)
  python3
)
packages=("${build_packages[@]}")
case "${1:-}" in
  --tests) packages+=("${test_packages[@]}") ;;
  "") ;;
  *) echo "usage: install-deps.sh [--tests]" >&2; exit 2 ;;
esac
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

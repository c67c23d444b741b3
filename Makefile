# Front door. Each target installs missing Debian packages first (as root; otherwise it
# prints the apt-get line), then configures and builds with CMake into build/.
.PHONY: all deps build test demo soak fuzz bench clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@mkdir -p build
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $$(nproc)

test: deps
	scripts/run-tests.sh

# Builds only what the demo runs (the three modules and the three simulators).
demo: deps
	scripts/demo.sh --build

# Not part of make test: each module through many START/STOP cycles (a few minutes).
soak: deps
	scripts/soak.sh

# Every libFuzzer target for FUZZ_SECONDS (default 60) each.
fuzz: deps
	scripts/fuzz.sh

# Not part of make test: receive rate, assembly cost, latency, memory, fan-out (15 to 16
# minutes of runs after the build, unattended; QUICK=1 for a short trial run of about 4).
# Writes bench/RESULTS.md.
bench:
	@EXTRA_PACKAGES="octave-instrument-control python3" scripts/install-deps.sh
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench --target bench_programs -j $$(nproc)
	scripts/run-isolated.sh --require python3 bench/harness.py --build $(CURDIR)/build-bench $(if $(QUICK),--quick)

# What install, octave-pkg and deb need: the configured tree and the three modules only.
.PHONY: configure modules install octave-pkg deb
PREFIX ?= /usr/local
MODULE_TARGETS = pulsetap_packet_octave pulsetap_stream_octave navwatch_octave
configure: deps
	@mkdir -p build
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo

modules: configure
	cmake --build build -j $$(nproc) --target $(MODULE_TARGETS)

# The modules, help texts and examples in PREFIX/lib/pulsetap and PREFIX/share/pulsetap
# (docs/install.md); prints the addpath lines to use.
install: modules
	cmake --install build --prefix $(PREFIX)

# build/packages/pulsetap-<version>.tar.gz, for Octave's pkg install (builds from source).
octave-pkg: configure
	cmake --build build --target octave_pkg
	@ls build/packages/pulsetap-*.tar.gz

# build/packages/pulsetap_<version>_<arch>.deb of the install tree under /usr.
deb: modules
	cd build && cpack -G DEB -B packages

clean:
	rm -rf build build-bench build-asan build-tsan build-fuzz build-*.configure.log build-*.build.log

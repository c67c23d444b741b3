# Front door. Each target installs missing Debian packages first (as root; otherwise it
# prints the apt-get line), then configures and builds with CMake into build/.
# deps: what building needs (make, make install, make deb, make octave-pkg);
# test-deps: that and what the tests, benchmarks and demo need.
.PHONY: all deps test-deps build test demo soak fuzz bench clean

all: build

deps:
	@scripts/install-deps.sh

test-deps:
	@scripts/install-deps.sh --tests

# The tests are built too where GoogleTest is installed (BUILD_TESTING, CMakeLists.txt).
build: deps
	@mkdir -p build
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $$(nproc)

test: test-deps
	scripts/run-tests.sh

# Builds only what the demo runs (the three modules and the three simulators).
demo: test-deps
	scripts/demo.sh --build

# Not part of make test: each module through many START/STOP cycles (a few minutes).
soak: test-deps
	scripts/soak.sh

# Every libFuzzer target for FUZZ_SECONDS (default 60) each.
fuzz: test-deps
	scripts/fuzz.sh

# Not part of make test: receive rate, assembly cost, latency, memory, fan-out (15 to 16
# minutes of runs after the build, unattended; QUICK=1 for a short trial run of about 4).
# Writes bench/RESULTS.md.
bench:
	@EXTRA_PACKAGES="octave-instrument-control python3" scripts/install-deps.sh --tests
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON
	cmake --build build-bench --target bench_programs -j $$(nproc)
	scripts/run-isolated.sh --require python3 bench/harness.py --build $(CURDIR)/build-bench $(if $(QUICK),--quick)

# What install, octave-pkg and deb need: the configured tree, the three modules and the
# simulators only.
.PHONY: configure modules install uninstall octave-pkg deb
PREFIX ?= /usr/local
MODULE_TARGETS = pulsetap_packet_octave pulsetap_stream_octave navwatch_octave \
                 radarsim imusim streamsim streamreplay
configure: deps
	@mkdir -p build
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo

modules: configure
	cmake --build build -j $$(nproc) --target $(MODULE_TARGETS)

# The modules, help texts and examples in PREFIX/lib/pulsetap and PREFIX/share/pulsetap,
# the simulators and pulsetap-try in PREFIX/bin (docs/install.md); prints the addpath lines.
install: modules
	cmake --install build --prefix $(PREFIX)

# Removes what the last make install put in place (build/install_manifest.txt lists it),
# and the folders it made that are then empty (build/install_folders.txt lists them).
uninstall:
	scripts/uninstall.sh build/install_manifest.txt build/install_folders.txt

# build/packages/pulsetap-<version>.tar.gz, for Octave's pkg install (builds from source).
octave-pkg: configure
	cmake --build build --target octave_pkg
	@ls build/packages/pulsetap-*.tar.gz

# build/packages/pulsetap_<version>_<arch>.deb of the install tree under /usr.
deb: modules
	cd build && cpack -G DEB -B packages

clean:
	rm -rf build build-bench build-asan build-tsan build-fuzz build-*.configure.log build-*.build.log

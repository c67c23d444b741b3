# Front door. Each target installs missing Debian packages first (as root; otherwise it
# prints the apt-get line), then configures and builds with CMake into build/.
.PHONY: all deps build test demo soak fuzz clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@mkdir -p build
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $$(nproc)

test: deps
	scripts/run-tests.sh

demo: build
	scripts/demo.sh

# Not part of make test: each module through many START/STOP cycles (a few minutes).
soak: deps
	scripts/soak.sh

# Every libFuzzer target for FUZZ_SECONDS (default 60) each.
fuzz: deps
	scripts/fuzz.sh

clean:
	rm -rf build build-asan build-tsan build-fuzz build-*.configure.log build-*.build.log

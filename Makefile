# Front door. Each target installs missing Debian packages first (as root; otherwise it
# prints the apt-get line), then configures and builds with CMake into build/.
.PHONY: all deps build test demo clean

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

clean:
	rm -rf build build-asan build-tsan build-*.configure.log

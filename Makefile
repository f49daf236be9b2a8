# Two commands do everything on a fresh Debian 12 machine:
#   make run   installs what is needed, builds, and starts the desktop program
#   make test  installs what is needed, builds, and runs every test
.PHONY: run test build deps asan fuzz clean

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

deps:
	./scripts/install-deps.sh

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

run: build
	./build/bin/corvane

test: build
	ctest --preset default -j $(JOBS)

asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# The fuzz targets built with clang's libFuzzer: their inputs replayed, then
# each target run FUZZ_SECONDS.
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	ctest --preset fuzz -j $(JOBS)
	./fuzz/run_fuzzers.sh $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan build-fuzz

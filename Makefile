# Two commands do everything on a fresh Debian 12 machine:
#   make run   installs what is needed, builds, and starts the desktop program
#   make test  installs what is needed, builds, and runs every test
.PHONY: run test build deps asan clean

JOBS ?= $(shell nproc)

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

clean:
	rm -rf build build-asan build-fuzz

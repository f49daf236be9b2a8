# Two commands do everything on a fresh Debian 12 machine:
#   make run   installs what is needed, builds, and starts the desktop program
#   make test  installs what is needed, builds, and runs every test
.PHONY: run test build deps asan fuzz clean web web-serve web-test web-bench deps-web

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
WEB_PORT ?= 8000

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

# The WebAssembly module and the viewer page, built with emscripten into
# build-web/; the README says how to use them.
deps-web:
	./scripts/install-deps.sh --web

web: deps-web
	cmake --preset web
	cmake --build --preset web -j $(JOBS)

# The viewer for this machine only, at http://127.0.0.1:$(WEB_PORT)/.
web-serve: web
	python3 -m http.server --bind 127.0.0.1 --directory build-web $(WEB_PORT)

# The module against the native command-line tool (both builds of it), then
# the page in the system's headless Chromium.
web-test: web build
	npm ci --prefix web
	cd web && node --test tests/module.test.mjs tests/page.test.mjs
	cd web && CORVANE_WASM=corvane-plain.wasm node --test tests/module.test.mjs

# Decoding a print in headless Chromium against the native plain engine.
web-bench: web build
	npm ci --prefix web
	node web/bench/run.mjs

clean:
	rm -rf build build-asan build-fuzz build-web

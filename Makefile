# The two set-up commands of the README:
#   make run    installs what is missing, builds the release engine and runs the example game
#   make check  installs what is missing, builds under the sanitizers and runs every test
JOBS ?= $(shell nproc)

.PHONY: run check deps build-release build-asan bench clean

deps:
	@tools/install-deps

build-release: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

build-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

run: build-release
	cd examples/demo && ../../build/release/engine

check: build-asan
	ctest --preset asan -j $(JOBS)

bench: build-release
	@for b in build/release/bench_*; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf build

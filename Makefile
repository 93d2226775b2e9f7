# The two set-up commands of the README:
#   make run    installs what is missing, builds the release engine and runs the example game
#   make check  installs what is missing, builds under the sanitizers and runs every test
# and beside them:
#   make bench  builds the benchmarks (release) and runs each
#   make fuzz   builds the fuzz programs and runs each for FUZZ_RUNS inputs
#   make tsan   builds under ThreadSanitizer and runs every test
JOBS ?= $(shell nproc)

.PHONY: run check deps configure-release build-release build-bench build-asan build-tsan build-fuzz bench fuzz tsan clean

deps:
	@tools/install-deps

configure-release: deps
	cmake --preset release >/dev/null

# The engine alone: the benchmarks build only when asked for (make bench).
build-release: configure-release
	cmake --build --preset release -j $(JOBS) --target engine

build-bench: configure-release
	cmake --build --preset release -j $(JOBS) --target engine_benchmarks

build-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

# On a desktop the example game plays until its window is closed; headless it runs its 60 turns.
PLAY := $(if $(filter null offscreen,$(ENGINE_VIDEO)),,$(if $(or $(DISPLAY),$(WAYLAND_DISPLAY)),_PLAY_,))
run: build-release
	cd examples/demo && ../../build/release/engine $(PLAY)

check: build-asan
	ctest --preset asan -j $(JOBS)

build-tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)

# The preset hands the thread sanitizer tools/tsan.supp: the software GL driver's own reports only.
tsan: build-tsan
	ctest --preset tsan -j $(JOBS)

bench: build-bench
	@for b in build/release/bench_*; do [ -x "$$b" ] && "$$b"; done; true

# Each fuzz program runs FUZZ_RUNS inputs, starting from fuzz/corpus/<name> when it exists. Every
# program runs, whatever an earlier one found; the run fails at the end, naming the programs that
# failed. An input that fails is saved as build/fuzz/<name>-crash-... (or leak-, timeout-, oom-).
FUZZ_RUNS ?= 100000
build-fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

fuzz: build-fuzz
	@failed=""; for f in build/fuzz/fuzz_*; do [ -x "$$f" ] || continue; \
	  n=$${f##*/fuzz_}; mkdir -p build/fuzz/corpus/$$n; \
	  seeds=""; [ -d fuzz/corpus/$$n ] && seeds=$(CURDIR)/fuzz/corpus/$$n; \
	  echo "fuzz: $$n ($(FUZZ_RUNS) runs)"; \
	  "$$f" -runs=$(FUZZ_RUNS) -print_final_stats=1 -artifact_prefix=$(CURDIR)/build/fuzz/$$n- \
	    $(CURDIR)/build/fuzz/corpus/$$n $$seeds || failed="$$failed $$n"; done; \
	if [ -n "$$failed" ]; then echo "fuzz: failed:$$failed"; exit 1; fi; echo "fuzz: every program ran clean"

clean:
	rm -rf build

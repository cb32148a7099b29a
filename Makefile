# One command per job: each installs what is missing, builds what it needs and runs.
.PHONY: deps build run test test-asan bench fuzz-build fuzz fuzz-smoke clean

FUZZ_SECONDS ?= 60
FUZZ_RUNS ?= 20000

deps:
	@bash scripts/install-deps

build: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release

run: build
	@./build/release/bin/mac-adapter

test: build
	@ctest --preset release

test-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	@ctest --preset asan

bench: build
	@./build/release/bin/adapter_core_bench
	@if [ -x ./build/release/bin/mac_adapter_bench ]; then ./build/release/bin/mac_adapter_bench; fi
	@if [ -x ./build/release/bin/process-bench ]; then ./build/release/bin/process-bench ./build/release/bin/mac-adapter; fi

fuzz-build: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz

# A target's seeds: the folder fuzz_seeds/<target> beside its source when there is one, else the
# core's seed lines.
SEEDS = s=$$(ls -d adapter_core/fuzz_seeds/$$n mac_adapter/platform/*/fuzz_seeds/$$n 2>/dev/null | head -1); s=$${s:-adapter_core/fuzz_seeds}

# Runs every fuzz target for FUZZ_SECONDS seconds each.
fuzz: fuzz-build
	@for t in build/fuzz/bin/*_fuzz; do n=$$(basename $$t); echo "== $$t"; $(SEEDS); mkdir -p build/fuzz/corpus/$$n; \
	  $$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 build/fuzz/corpus/$$n $$s || exit 1; done

# Runs every fuzz target for a fixed number of inputs: a quick check for CI.
fuzz-smoke: fuzz-build
	@for t in build/fuzz/bin/*_fuzz; do n=$$(basename $$t); echo "== $$t"; $(SEEDS); d=$$(mktemp -d); \
	  $$t -runs=$(FUZZ_RUNS) -seed=1 $$d $$s || exit 1; rm -rf $$d; done

clean:
	rm -rf build

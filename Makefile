# One command per job: each installs what is missing, builds what it needs and runs.
.PHONY: deps build run test check-macos test-asan test-tsan bench fuzz-build fuzz fuzz-smoke \
        clean node-client-deps test-node bench-node pack-node startup-functions \
        deps-portable portable check-portable

FUZZ_SECONDS ?= 60
FUZZ_RUNS ?= 20000

deps:
	@bash scripts/install-deps

# What the portable executables need beyond that: the arm64 cross toolchain and libraries,
# debootstrap and qemu (so that `make test` does not install them).
deps-portable: deps
	@bash scripts/install-deps portable

build: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release

run: build
	@./build/release/bin/mac-adapter

test: build check-macos
	@ctest --preset release
	@$(MAKE) --no-print-directory test-node

# Checks what Linux can of the macOS build (on a Mac the build compiles it for real): the
# Objective-C++ folder against GNUstep's headers without and with ARC, and the C++ files the macOS
# build compiles against libc++, all with clang 16. With MACOS_SDK=<SDK root>, the macOS build is
# also cross-compiled and linked for arm64, x86_64 and universal (scripts/check-macos-sdk).
check-macos: deps
	@MACOS_SDK="$(MACOS_SDK)" bash scripts/check-macos

test-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	@ctest --preset asan

# The same suite with the program and its tests built under ThreadSanitizer. The adapter ends
# with _exit while its threads still run and joins none of them by design, so finished threads
# that nobody joined are not reported. Races inside libraries built without the sanitizer are
# suppressed by library (scripts/tsan-suppressions.txt).
test-tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan
	@TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 report_thread_leaks=0 suppressions=$(CURDIR)/scripts/tsan-suppressions.txt" ctest --preset tsan

# The process benchmark also runs this executable beside another build: BESIDE=<mac-adapter>, or
# BESIDE_COMMIT=<commit> (by default the commit before this one; none for no comparison), whose
# release executable scripts/build-beside builds in a worktree outside this tree.
BESIDE ?=
BESIDE_COMMIT ?= HEAD~1

bench: build
	@./build/release/bin/adapter_core_bench
	@if [ -x ./build/release/bin/mac_adapter_bench ]; then ./build/release/bin/mac_adapter_bench; fi
	@if [ -x ./build/release/bin/process-bench ]; then ./build/release/bin/process-bench ./build/release/bin/mac-adapter; fi
	@beside="$(BESIDE)"; \
	  if [ -z "$$beside" ] && [ -n "$(BESIDE_COMMIT)" ] && [ "$(BESIDE_COMMIT)" != none ]; then \
	    beside=$$(bash scripts/build-beside "$(BESIDE_COMMIT)") || exit 1; fi; \
	  if [ -n "$$beside" ] && [ -x ./build/release/bin/process-bench ]; then \
	    ./build/release/bin/process-bench ./build/release/bin/mac-adapter --beside="$$beside"; fi
	@if [ -x ./build/release/bin/display-bench ]; then ./build/release/bin/display-bench ./build/release/bin/mac-adapter; fi
	@if [ -x ./build/release/bin/wayland-bench ]; then ./build/release/bin/wayland-bench ./build/release/bin/mac-adapter; fi
	@if [ -x ./build/release/bin/icon-stall-bench ]; then ./build/release/bin/icon-stall-bench ./build/release/bin/mac-adapter; fi
	@if [ -x ./build/release/bin/drawing-bench ]; then ./build/release/bin/drawing-bench ./build/release/bin/mac-adapter $(if $(BASELINE),--baseline=$(BASELINE)); fi

# Lists again the functions the adapter runs from start to its first answer, which the Linux
# release build places side by side (cmake/StartupOrder.cmake). Needs valgrind.
startup-functions: build
	@bash scripts/startup-functions build/release/bin/mac-adapter > build/startup_functions.txt
	@mv build/startup_functions.txt mac_adapter/platform/linux/startup_functions.txt
	@echo "startup-functions: mac_adapter/platform/linux/startup_functions.txt rewritten; build again to use it"

fuzz-build: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz

# A target's seeds: the folder fuzz_seeds/<target> beside its source when there is one, else the
# core's seed lines.
SEEDS = s=$$(ls -d adapter_core/fuzz_seeds/$$n mac_adapter/platform/*/fuzz_seeds/$$n mac_adapter/platform/*/*/fuzz_seeds/$$n 2>/dev/null | head -1); s=$${s:-adapter_core/fuzz_seeds}

# A target's longest input: the icon readers get room for real icon files (a whole .icns or a
# large PNG); the others keep libFuzzer's default, which it derives from the seeds.
ICON_MAX_LEN ?= 1048576
MAXLEN = case $$n in icon_file_reader_fuzz|png_decode_fuzz) m=-max_len=$(ICON_MAX_LEN);; *) m=;; esac

# Runs every fuzz target for FUZZ_SECONDS seconds each.
fuzz: fuzz-build
	@for t in build/fuzz/bin/*_fuzz; do n=$$(basename $$t); echo "== $$t"; $(SEEDS); $(MAXLEN); mkdir -p build/fuzz/corpus/$$n; \
	  $$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $$m build/fuzz/corpus/$$n $$s || exit 1; done

# Runs every fuzz target for a fixed number of inputs: a quick check for CI.
fuzz-smoke: fuzz-build
	@for t in build/fuzz/bin/*_fuzz; do n=$$(basename $$t); echo "== $$t"; $(SEEDS); $(MAXLEN); d=$$(mktemp -d); \
	  $$t -runs=$(FUZZ_RUNS) -seed=1 $$m $$d $$s || exit 1; rm -rf $$d; done

clean:
	rm -rf build

# The Node.js client (clients/node): its development packages (again when the lockfile changed),
# its build, then its tests against the executables built above.
NODE_CLIENT := clients/node
node-client-deps: deps
	@cd $(NODE_CLIENT) && if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then \
	  npm ci --no-audit --no-fund --loglevel=error; fi

test-node: build node-client-deps
	@cd $(NODE_CLIENT) && npm test --silent

bench-node: build node-client-deps
	@cd $(NODE_CLIENT) && npm run bench --silent

# clients/node/mac-adapter-<version>.tgz, with the executables inside: on Linux the portable ones
# for x64 and arm64, on a Mac the universal release binary (clients/node/scripts/pack-executable.mjs).
pack-node: deps-portable node-client-deps
	@cd $(NODE_CLIENT) && npm pack --silent

# The Linux executables the Node package ships (cmake/Portable.cmake): build/portable/bin/ for
# x64 and build/portable-arm64/bin/ for arm64, cross-built, both needing only the C library,
# libm and libgcc_s.
portable: deps-portable
	@bash scripts/pinned-sources build/pinned-sources simdjson libplist
	@for preset in portable portable-arm64; do \
	  if [ ! -f build/$$preset/build.ninja ]; then cmake --preset $$preset >/dev/null || exit 1; fi; \
	  cmake --build --preset $$preset || exit 1; done

# Runs both in minimal Debian 12 and 13 roots (made once under build/portable-roots, the arm64
# ones run by qemu): scripts/check-portable, as root (debootstrap, chroot).
check-portable: portable
	@$$([ "$$(id -u)" -eq 0 ] || echo sudo) bash scripts/check-portable \
	  build/portable/bin/mac-adapter build/portable-arm64/bin/mac-adapter

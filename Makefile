# Entry points of the Tavro build. `make run` and `make test` are the two
# commands of the README; the others build or run one part.
#
#   make run     bootstrap, build everything, run the engine demonstration
#   make test    bootstrap, build everything, run every test
#   make native  native engine, its tests and benchmarks (build/native)
#   make wasm    WebAssembly engine and its loader (build/wasm)
#   make bench   build and run the benchmark suite
#   make clean   remove build/

SHELL := bash
.SHELLFLAGS := -euo pipefail -c
.NOTPARALLEL:
.DEFAULT_GOAL := run

# Two cores are shared: the compilers get at most two jobs.
JOBS ?= 2
NATIVE_DIR := build/native
WASM_DIR := build/wasm

# ccache shares results across clones of the repository.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# emscripten's link step finds its JavaScript tools (acorn) here.
export NODE_PATH := /usr/share/nodejs

.PHONY: run test native wasm bench clean bootstrap configure-native configure-wasm

bootstrap:
	@scripts/bootstrap.sh

configure-native: bootstrap
	@[[ -f $(NATIVE_DIR)/build.ninja ]] || \
	  cmake -S . -B $(NATIVE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure-wasm: bootstrap
	@[[ -f $(WASM_DIR)/build.ninja ]] || \
	  emcmake cmake -S . -B $(WASM_DIR) -G Ninja \
	    -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
	    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
	    -DCMAKE_CROSSCOMPILING_EMULATOR="$$(command -v node)" \
	    -DTAVRO_WASM_INCLUDE="$$(scripts/wasm-include-dir.sh)"

native: configure-native
	cmake --build $(NATIVE_DIR) -j $(JOBS)

wasm: configure-wasm
	cmake --build $(WASM_DIR) -j $(JOBS)

# A build failure still ends with the summary line of a test run.
test:
	@$(MAKE) --no-print-directory native wasm || { \
	  echo; echo "FAILED: the build (see above)"; echo "tests: 0 passed, 1 failed"; exit 1; }
	@scripts/run-tests.sh

run: native wasm
	@node scripts/engine-demo.mjs
	@echo
	@echo "The desktop application arrives with the host; for now this demonstration"
	@echo "loads the WebAssembly engine in Node.js and edits a document headless."

bench: configure-native
	cmake --build $(NATIVE_DIR) -j $(JOBS) --target run_bench

clean:
	rm -rf build

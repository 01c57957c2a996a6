# Entry points of the Tavro build. `make run` and `make test` are the two
# commands of the README; the others build or run one part.
#
#   make run     bootstrap, build the desktop application and start it
#   make test    bootstrap, build everything, run every test
#   make ui      the UI build (ui/dist) that the desktop host embeds
#   make serve   the editor in a browser tab: ui/dist on http://127.0.0.1:4173/
#   make native  native engine, desktop host, tests and benchmarks (build/native)
#   make wasm    WebAssembly engine and its loader (build/wasm)
#   make harness the crash tests' pages (build/ui-harness)
#   make demo    the WebAssembly engine edits a document headless in Node.js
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

.PHONY: run serve test ui harness native wasm demo bench clean bootstrap configure-native configure-wasm ui-missing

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

# The desktop host packs ui/dist into itself, so the UI is built first; it is
# built again only when one of its sources, or the engine it carries under
# dist/engine, is newer than the last build.
UI_SOURCES := $(shell find ui/src ui/public -type f 2>/dev/null) \
  ui/index.html ui/package.json ui/package-lock.json ui/tsconfig.json ui/vite.config.ts
UI_STAMP := build/.ui-built

ui: bootstrap wasm $(UI_STAMP)

# A missing ui/dist is built whatever the stamp says.
$(UI_STAMP): $(UI_SOURCES) $(WASM_DIR)/tavro-engine-module.wasm $(if $(wildcard ui/dist/index.html),,ui-missing)
	cd ui && npm run --silent build
	@mkdir -p build && touch $@

# The crash tests' pages (ui/harness), built into build/ui-harness.
HARNESS_PAGE := build/ui-harness/persistence.html

harness: bootstrap $(HARNESS_PAGE)

$(HARNESS_PAGE): $(UI_SOURCES) $(shell find ui/harness -type f) ui/vite.harness.config.ts
	cd ui && npm run --silent build:harness

native: configure-native ui
	cmake --build $(NATIVE_DIR) -j $(JOBS)

wasm: configure-wasm
	cmake --build $(WASM_DIR) -j $(JOBS)

# A build failure still ends with the summary line of a test run.
test:
	@$(MAKE) --no-print-directory native wasm harness || { \
	  echo; echo "FAILED: the build (see above)"; echo "tests: 0 passed, 1 failed"; exit 1; }
	@scripts/run-tests.sh

run: native
	@if [[ -z "$${DISPLAY:-}" && -z "$${WAYLAND_DISPLAY:-}" ]]; then \
	  echo "Tavro is built, but there is no display to open its window on. Run it under Xvfb:"; \
	  echo "  xvfb-run -a -s '-screen 0 1600x1000x24' $(NATIVE_DIR)/host/tavro_desktop"; \
	else \
	  $(NATIVE_DIR)/host/tavro_desktop; \
	fi

serve: ui
	@echo "Tavro in a browser: open http://127.0.0.1:4173/ (Ctrl+C stops the server)"
	@cd ui && npx vite preview --host 127.0.0.1 --port 4173 --strictPort

demo: native wasm
	@node scripts/engine-demo.mjs

bench: configure-native
	cmake --build $(NATIVE_DIR) -j $(JOBS) --target run_bench

clean:
	rm -rf build

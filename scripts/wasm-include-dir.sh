#!/usr/bin/env bash
# Prints the folder of header links the WebAssembly build uses. It lives in the
# user's cache, outside the checkout, so fresh clones share it; bump the
# version suffix when its contents change.
set -euo pipefail
cache=${XDG_CACHE_HOME:-${HOME:-/root}/.cache}
printf '%s\n' "$cache/tavro/wasm-include-v1"

#!/usr/bin/env bash
# Installs everything building and testing Tavro needs on Debian 12: system
# packages, the npm packages of the test tools, and the private header folder
# of the WebAssembly build. Safe to run again: when everything is present it
# only checks and returns within a second.
#
# Extend the lists below; nothing else needs to change.
set -euo pipefail

# Debian packages, installed with --no-install-recommends when missing
# (poppler-utils: the tests read exported PDFs back with a real PDF reader;
# unicode-data: the text engine's line break and grapheme tables are generated
# from it at build time, and its conformance tests read its test files; the
# font packages: the faces the editor bundles and the text tests lay out with;
# libpolyclipping-dev: Clipper, the vector module's polygon clipping;
# libpng-dev, libjpeg-dev, libwebp-dev: the image decoders; libexpat1-dev:
# the XML reader of SVG import; librsvg2-bin, adwaita-icon-theme: the SVG
# renderer the import is compared with, and the icons compared).
APT_PACKAGES=(
  build-essential cmake ninja-build ccache g++ clang clang-format make git ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev
  rapidjson-dev libfmt-dev nlohmann-json3-dev
  liblz4-dev dpkg-dev
  emscripten
  chromium
  pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev
  xvfb xauth dbus-daemon desktop-file-utils
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  poppler-utils
  unicode-data
  libfreetype-dev libharfbuzz-dev libfribidi-dev
  libpolyclipping-dev
  libpng-dev libjpeg-dev libwebp-dev
  libexpat1-dev librsvg2-bin adwaita-icon-theme
  fonts-inter fonts-noto-core fonts-noto-color-emoji fonts-wqy-microhei
)

# Commands that a machine may already have from another source, as
# "command:debian-package". The package is installed only when the command is
# missing: a Node.js from NodeSource brings its own npm and conflicts with
# Debian's npm package.
COMMAND_PACKAGES=(
  node:nodejs
  npm:npm
)

# Folders holding a package.json and a committed package-lock.json.
NPM_FOLDERS=(
  tools
  ui
)

# Header-only libraries the WebAssembly build reaches through a folder of
# links (em++ must never see /usr/include itself).
WASM_HEADER_LIBS=(rapidjson fmt nlohmann)

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
say() { printf 'bootstrap: %s\n' "$*"; }

# --- system packages ---------------------------------------------------------
missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$pkg")
done
for entry in "${COMMAND_PACKAGES[@]}"; do
  command -v "${entry%%:*}" >/dev/null 2>&1 || missing+=("${entry#*:}")
done
if ((${#missing[@]})); then
  sudo=()
  if ((EUID != 0)); then
    command -v sudo >/dev/null 2>&1 || { say "need root to install: ${missing[*]}"; exit 1; }
    sudo=(sudo)
  fi
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# --- npm packages ------------------------------------------------------------
# npm ci runs when node_modules is absent or older than the lock file; the
# stamp is a copy of the lock file that was installed.
for folder in "${NPM_FOLDERS[@]}"; do
  dir="$root/$folder"
  stamp="$dir/node_modules/.installed-package-lock.json"
  if ! cmp -s "$dir/package-lock.json" "$stamp"; then
    say "npm ci in $folder/"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$dir/package-lock.json" "$stamp"
  fi
done

# --- private include folder of the WebAssembly build -------------------------
wasm_include=$("$root/scripts/wasm-include-dir.sh")
for lib in "${WASM_HEADER_LIBS[@]}"; do
  link="$wasm_include/$lib"
  if [[ "$(readlink "$link" 2>/dev/null)" != "/usr/include/$lib" ]]; then
    mkdir -p "$wasm_include"
    ln -sfn "/usr/include/$lib" "$link"
  fi
done

# --- C libraries compiled into the WebAssembly build -------------------------
"$root/scripts/wasm-third-party.sh"

say "ready"

#!/usr/bin/env bash
# Fetches the sources of the C libraries that the WebAssembly build compiles
# itself: Debian's source packages of the versions the native build links,
# unpacked (with Debian's patches) into the user's cache, outside the
# checkout, so that fresh clones share them. Returns at once when they are
# there.
#
# The source entries are derived from the machine's own apt entries of the
# running release (copied with Types: deb-src) into a private apt
# configuration; the system's apt setup is left as it is and no root is
# needed.
#
#   scripts/wasm-third-party.sh               fetch what is missing
#   scripts/wasm-third-party.sh --cmake-args  also print the CMake arguments
#
# engine/serialization/CMakeLists.txt finds lz4 at the same place by default,
# engine/text/wasm-third-party.cmake the font and text libraries,
# engine/vector/CMakeLists.txt Clipper (libpolyclipping),
# engine/media/wasm-third-party.cmake the image decoders (zlib, libpng1.6,
# libjpeg-turbo, libwebp), engine/svg/CMakeLists.txt the XML reader (expat).
set -euo pipefail

# name upstream-version (the folder is NAME-VERSION)
LIBRARIES=(
  "lz4 1.9.4"
  "freetype 2.12.1"
  "harfbuzz 6.0.0"
  "fribidi 1.0.8"
  "libpolyclipping 6.4.2"
  "zlib 1.2.13"
  "libpng1.6 1.6.39"
  "libjpeg-turbo 2.1.5"
  "libwebp 1.2.4"
  "expat 2.5.0"
)

cache=${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/tavro/wasm-third-party
say() { printf 'wasm-third-party: %s\n' "$*" >&2; }

missing=()
for entry in "${LIBRARIES[@]}"; do
  read -r name version <<<"$entry"
  [[ -f "$cache/$name-$version/.unpacked" ]] || missing+=("$entry")
done

if ((${#missing[@]})); then
  for tool in apt-get dpkg-source; do
    command -v "$tool" >/dev/null 2>&1 || { say "$tool is needed (packages apt, dpkg-dev)"; exit 1; }
  done
  codename=$(. /etc/os-release && printf '%s' "${VERSION_CODENAME:-}")
  [[ -n $codename ]] || { say "no VERSION_CODENAME in /etc/os-release"; exit 1; }

  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/sources.list.d" "$work/lists/partial" "$work/cache/archives/partial" "$work/download"

  # deb822 stanzas and one-line entries whose suites belong to this release.
  shopt -s nullglob
  for src in /etc/apt/sources.list.d/*.sources; do
    awk -v rel="$codename" '
      BEGIN { RS = ""; ORS = "\n\n" }
      {
        deb = 0; ours = 0; n = split($0, lines, "\n"); out = ""
        for (i = 1; i <= n; i++) {
          line = lines[i]
          if (line ~ /^Types:/) { if (line ~ /[ \t]deb([ \t]|$)/) deb = 1; line = "Types: deb-src" }
          if (line ~ /^Suites:/) {
            m = split(substr(line, 8), suites, /[ \t]+/)
            for (j = 1; j <= m; j++) if (suites[j] == rel || index(suites[j], rel "-") == 1) ours = 1
          }
          out = out line "\n"
        }
        if (deb && ours) print out
      }' "$src" >>"$work/sources.list.d/derived.sources"
  done
  for src in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $src ]] || continue
    awk -v rel="$codename" '
      $1 == "deb" {
        for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i ~ /:\/\//) break
        suite = $(i + 1)
        if (suite == rel || index(suite, rel "-") == 1) { $1 = "deb-src"; print }
      }' "$src" >>"$work/sources.list.d/derived.list"
  done
  [[ -s "$work/sources.list.d/derived.sources" || -s "$work/sources.list.d/derived.list" ]] ||
    { say "no apt source entries for $codename to derive deb-src entries from"; exit 1; }

  apt=(apt-get -q -o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$work/sources.list.d"
       -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache")
  # As root, apt would hand the download to its unprivileged user, who
  # cannot write into the private folder.
  ((EUID == 0)) && apt+=(-o "APT::Sandbox::User=root")
  say "reading the source package index"
  "${apt[@]}" update >"$work/update.log" 2>&1 || { cat "$work/update.log" >&2; exit 1; }

  for entry in "${missing[@]}"; do
    read -r name version <<<"$entry"
    # The revisions of this upstream version in the archive, ignoring an
    # epoch ("1:1.2.13.dfsg-1" is zlib 1.2.13): the installed library's
    # revision first, then the newest. The index may name a revision whose
    # files the mirror no longer serves, so the next one is tried then.
    revisions=$(apt-cache -o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$work/sources.list.d" \
                  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" showsrc "$name" 2>/dev/null |
                awk -v v="$version" '$1 == "Version:" {
                  u = $2; sub(/^[0-9]+:/, "", u)
                  if (index(u, v "-") == 1 || index(u, v "+") == 1 || index(u, v ".dfsg") == 1) print $2
                }' | sort -u)
    [[ -n $revisions ]] || { say "no source package $name $version in the archive"; exit 1; }
    installed=$(dpkg-query -W -f='${source:Package} ${source:Version}\n' 2>/dev/null |
                awk -v n="$name" '$1 == n && !seen { print $2; seen = 1 }')
    order=()
    while read -r revision; do
      [[ $revision == "$installed" ]] && continue
      i=${#order[@]}
      while ((i > 0)) && dpkg --compare-versions "$revision" gt "${order[i - 1]}"; do
        order[i]=${order[i - 1]}
        i=$((i - 1))
      done
      order[i]=$revision
    done <<<"$revisions"
    grep -qxF -- "$installed" <<<"$revisions" && order=("$installed" "${order[@]}")
    wanted=
    for revision in "${order[@]}"; do
      say "fetching $name $revision"
      if (cd "$work/download" && "${apt[@]}" source --download-only "$name=$revision" >"$work/source.log" 2>&1); then
        wanted=$revision
        break
      fi
      rm -f "$work/download"/*
    done
    [[ -n $wanted ]] || { cat "$work/source.log" >&2; exit 1; }
    dest="$cache/$name-$version"
    rm -rf "$dest"
    mkdir -p "$cache"
    dpkg-source --no-copy -x "$work/download/${name}_${wanted#*:}.dsc" "$dest" >"$work/unpack.log" 2>&1 ||
      { cat "$work/unpack.log" >&2; exit 1; }
    touch "$dest/.unpacked"
    rm -f "$work/download"/*
  done
fi

if [[ ${1:-} == --cmake-args ]]; then
  printf -- '-DTAVRO_LZ4_SOURCE_DIR=%s\n' "$cache/lz4-1.9.4"
  printf -- '-DTAVRO_THIRD_PARTY_DIR=%s\n' "$cache"
fi

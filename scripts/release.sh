#!/usr/bin/env bash
# Builds the release set into dist/: TolvexDemo's zip, the simulated reader's kit for Linux and
# 32- and 64-bit Windows, the debug files kept apart from the stripped binaries, the Java SDK's
# artifacts, and SHA256SUMS over all of them. Installs what is missing first.
# Usage: scripts/release.sh
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh

# win64 first: the Linux build puts its stripped Windows bridge and reader into the jars.
presets=(win64 win32 linux)
for preset in "${presets[@]}"; do
  echo "=== $preset: configure and build"
  options=()
  [ "$preset" = linux ] && options=(-DTOLVEX_WIN64_BIN="$PWD/build/win64/release/bin")
  cmake --preset "$preset" "${options[@]}" >/dev/null
  cmake --build --preset "$preset"
done

rm -rf dist
mkdir -p dist
# Each build packs its own platform's part of the set (cmake/TolvexRelease.cmake).
for preset in "${presets[@]}"; do
  cp -R "build/$preset/release/dist/." dist/
done

# The Java SDK: each artifact's jar, -sources and -javadoc jars and pom, as the Linux build's
# Maven-layout repository holds them.
mkdir -p dist/java
find build/linux/maven -type f \( -name '*.jar' -o -name '*.pom' \) -exec cp {} dist/java/ \;

(cd dist && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort | xargs sha256sum >SHA256SUMS)
echo "=== dist/"
(cd dist && find . -type f -printf '%P\n' | LC_ALL=C sort)

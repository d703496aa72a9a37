#!/usr/bin/env bash
# Builds the release set into dist/: TolvexDemo's zip, the simulated reader's kit for Linux and
# 32- and 64-bit Windows, the debug files kept apart from the stripped binaries, the Java SDK's
# artifacts, and SHA256SUMS over all of them. Installs what is missing first.
# Usage: scripts/release.sh
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh

presets=(linux win32 win64)
for preset in "${presets[@]}"; do
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

rm -rf dist
mkdir -p dist
# Each build packs its own platform's part of the set (cmake/TolvexRelease.cmake).
for preset in "${presets[@]}"; do
  cp -R "build/$preset/release/dist/." dist/
done

# ---- Java SDK artifacts: the jars and poms of the Linux build, when it makes them. ----
# Hook to finish once the SDK's packaging lands: which folder holds them, and that the jars'
# natives are the stripped ones of build/<preset>/release/bin.
shopt -s nullglob
java_artifacts=(build/linux/java/*.jar build/linux/java/*.pom)
shopt -u nullglob
if [ ${#java_artifacts[@]} -gt 0 ]; then
  mkdir -p dist/java
  cp "${java_artifacts[@]}" dist/java/
fi
# ---- end of the Java SDK hook ----

(cd dist && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort | xargs sha256sum >SHA256SUMS)
echo "=== dist/"
(cd dist && find . -type f -printf '%P\n' | LC_ALL=C sort)

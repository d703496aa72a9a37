#!/usr/bin/env bash
# The Maven-layout repository the build wrote: for each artifact its jar, pom, -sources and
# -javadoc jars under group/artifact/version, the jar's manifest naming the version and a module,
# and the pom naming the artifact and version; and the SDK's Javadoc.
# Usage: check-maven-repository.sh <repository> <version> <jar tool> <scratch folder> <artifact>...
set -euo pipefail
repository=$1 version=$2 jar_tool=$3 work=$4
shift 4
fail() {
  echo "$*" >&2
  exit 1
}

for artifact in "$@"; do
  folder=$repository/com/velnor/tolvex/$artifact/$version
  name=$artifact-$version
  for file in "$name.jar" "$name.pom" "$name-sources.jar" "$name-javadoc.jar"; do
    [ -e "$folder/$file" ] || fail "missing $folder/$file"
  done
  unpacked=$work/$artifact
  rm -rf "$unpacked"
  mkdir -p "$unpacked"
  (cd "$unpacked" && "$jar_tool" xf "$folder/$name.jar" META-INF/MANIFEST.MF)
  manifest=$unpacked/META-INF/MANIFEST.MF
  if ! grep -qE "Implementation-Version: ${version//./\\.}"$'\r'"?\$" "$manifest" ||
    ! grep -qF "Automatic-Module-Name: com.velnor.tolvex" "$manifest"; then
    fail "$name.jar's manifest lacks the version or module name:"$'\n'"$(cat "$manifest")"
  fi
  pom=$(cat "$folder/$name.pom")
  [[ $pom == *"<artifactId>$artifact</artifactId>"$'\n'"  <version>$version</version>"* ]] ||
    fail "$name.pom names another artifact or version:"$'\n'"$pom"
done

# The SDK's Javadoc: an overview page saying what a till's developer must know first, a page per
# exported package, nothing of the internals.
doc=$work/tolvexj-javadoc
rm -rf "$doc"
mkdir -p "$doc"
(cd "$doc" && "$jar_tool" xf "$repository/com/velnor/tolvex/tolvexj/$version/tolvexj-$version-javadoc.jar")
for topic in "Java 17" "Threads" "Errors" "System.Logger"; do
  grep -qF "$topic" "$doc/index.html" || fail "the Javadoc's overview does not cover $topic"
done
for package in tolvex tolvex/usb; do
  [ -e "$doc/com.velnor.tolvex/com/velnor/windows/$package/package-summary.html" ] ||
    fail "the Javadoc has no page for package $package"
done
internals=$(find "$doc" ! -type d -path "$doc/*internal*")
[ -z "$internals" ] || fail "the Javadoc documents the internals: $internals"
echo "repository complete: $*"

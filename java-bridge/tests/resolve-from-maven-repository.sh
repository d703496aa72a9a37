#!/usr/bin/env bash
# Resolves artifacts from the Maven-layout repository as Maven does with strict checksums, then
# runs a program from the jars it found: for each coordinate (group:artifact), maven-metadata.xml
# names the release, the pom names the dependencies (resolved the same way, transitively) and the
# jar is fetched; every file is checked against its .sha1 and .sha256 before it is read. Any
# missing or wrong checksum fails. Then java runs the program with the resolved jars as class
# path, in this script's environment.
# Usage: resolve-from-maven-repository.sh <repository> <java> <program> <group:artifact>...
set -euo pipefail
repository=$1 java=$2 program=$3
shift 3
fail() {
  echo "$*" >&2
  exit 1
}

verified() {
  local file=$1 algorithm extension expected actual
  [ -e "$file" ] || fail "missing $file"
  for algorithm in SHA1 SHA256; do
    extension=${algorithm,,}
    [ -e "$file.$extension" ] || fail "checksum missing: $file.$extension"
    # A checksum file may hold the digest alone or followed by the file's name.
    expected=$(grep -oE -m1 '^[0-9a-fA-F]+' "$file.$extension" || true)
    expected=${expected,,}
    actual=$("${extension}sum" "$file" | cut -d' ' -f1)
    [ "$actual" = "$expected" ] ||
      fail "checksum mismatch ($algorithm) for $file: $actual, expected $expected"
  done
}

wanted=("$@")
resolved=()
class_path=()
while [ ${#wanted[@]} -gt 0 ]; do
  coordinate=${wanted[0]}
  wanted=("${wanted[@]:1}")
  [[ " ${resolved[*]} " == *" $coordinate "* ]] && continue
  resolved+=("$coordinate")
  group=${coordinate%%:*}
  artifact=${coordinate#*:}
  artifact_folder=$repository/${group//.//}/$artifact
  verified "$artifact_folder/maven-metadata.xml"
  version=$(sed -nE 's|.*<release>([^<]+)</release>.*|\1|p' "$artifact_folder/maven-metadata.xml" | head -n1)
  [ -n "$version" ] || fail "$artifact_folder/maven-metadata.xml names no release"
  base=$artifact_folder/$version/$artifact-$version
  verified "$base.pom"
  pom=$(tr '\n' ' ' <"$base.pom")
  for required in '<url>[^<]+</url>' '<license>' '<maven.compiler.release>17<'; do
    grep -qE "$required" <<<"$pom" || fail "$base.pom lacks $required"
  done
  # Every <groupId> followed by an <artifactId> from the first <dependency> to the last.
  while IFS= read -r id; do
    [ -n "$id" ] && wanted+=("$id")
  done < <(grep -oE '<dependency>.*</dependency>' <<<"$pom" |
    grep -oE '<groupId>[^<]+</groupId> *<artifactId>[^<]+</artifactId>' |
    sed -E 's|<groupId>([^<]+)</groupId> *<artifactId>([^<]+)</artifactId>|\1:\2|' || true)
  for attached in "$base.jar" "$base-sources.jar" "$base-javadoc.jar"; do
    verified "$attached"
  done
  class_path+=("$base.jar")
done
class_path=$(IFS=:; echo "${class_path[*]}")
echo "resolved ${resolved[*]}"
"$java" -cp "$class_path" "$program" ||
  fail "the program failed ($?) on the resolved class path $class_path"

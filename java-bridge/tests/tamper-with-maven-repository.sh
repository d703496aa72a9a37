#!/usr/bin/env bash
# A copy of the Maven-layout repository whose tolvexj jar gained a byte; resolving from it must
# fail on that jar's checksum (the test matches the message).
# Usage: tamper-with-maven-repository.sh <repository> <version> <scratch folder> <java>
set -euo pipefail
repository=$1 version=$2 work=$3 java=$4
rm -rf "$work"
mkdir -p "$work"
cp -r "$repository/." "$work/"
printf x >>"$work/com/velnor/tolvex/tolvexj/$version/tolvexj-$version.jar"
if "$(dirname "$0")/resolve-from-maven-repository.sh" "$work" "$java" none com.velnor.tolvex:tolvexj 2>&1; then
  echo "a changed jar was resolved" >&2
  exit 1
fi

#!/usr/bin/env bash
# A page shows a program as it is, in a ```java block: fails when the two differ.
# Usage: check-page-shows-program.sh <page> <program>
set -euo pipefail
page=$(cat "$1"; printf x)
program=$(cat "$2"; printf x)
if [[ ${page%x} != *'```java'$'\n'"${program%x}"'```'$'\n'* ]]; then
  echo "$1 does not show $2 as it is, in a \`\`\`java block" >&2
  exit 1
fi
echo "$1 shows $2 as it is"

#!/usr/bin/env bash
# Installs, on Debian 12 as root, everything the build, the tests and the demo need, and lets a
# machine whose processor runs no 32-bit code run the 32-bit demo under Wine through QEMU's i386
# user-mode emulator (see docs/testing.md). Does nothing when it is all there already.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  # Headers every build compiles with: libcrypto's, and RapidJSON's (header-only: the session
  # file's reader, the Windows builds' too; nothing of it is needed at run time).
  libssl-dev rapidjson-dev
  libgtest-dev libbenchmark-dev valgrind
  # Only the JSON benchmark's comparison.
  nlohmann-json3-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools
  wine wine64 wine32:i386 fonts-wine xvfb xauth imagemagick x11-utils gdb
  openjdk-17-jdk-headless junit5 libjna-java
  clang-format
)

is_root() { [ "$(id -u)" -eq 0 ]; }

install_packages() {
  local missing=() package
  for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if ! is_root; then
    echo "setup: missing packages: ${missing[*]}; run this script as root to install them" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# QEMU's i386 emulator runs Wine from version 8.1 on; older ones (Debian 12's own 7.2) take
# Wine's fixed address-space reservations as mere hints, and Wine stops within minutes.
emulator_package=qemu-user
emulator_minimum=1:8.1
emulator=/usr/libexec/qemu-binfmt/i386-binfmt-P
backports=bookworm-backports
binfmt=/proc/sys/fs/binfmt_misc
source "$(dirname "${BASH_SOURCE[0]}")/binfmt-i386.sh"
# Flags: F opens the emulator now, so that it works inside other mount namespaces too; P hands
# the program its own argv[0], which Wine's loader relies on.
registration=":qemu-i386:M::$i386_elf_match:$emulator:PF"

emulator_installed() {
  local version
  version=$(dpkg-query -W -f='${Version}' "$emulator_package" 2>/dev/null) || return 1
  [ -x "$emulator" ] && dpkg --compare-versions "$version" ge "$emulator_minimum"
}

# Debian 12's archive has the emulator new enough in its backports suite only; that suite is
# added as a source, and only this package is taken from it.
install_emulator() {
  local candidate
  emulator_installed && return 0
  candidate=$(apt-cache policy "$emulator_package" | awk '/Candidate:/ { print $2 }')
  if [ -n "$candidate" ] && [ "$candidate" != "(none)" ] &&
    dpkg --compare-versions "$candidate" ge "$emulator_minimum"; then
    echo "setup: installing $emulator_package $candidate"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$emulator_package" >/dev/null
  else
    local source=/etc/apt/sources.list.d/$backports.sources
    if [ ! -f "$source" ]; then
      echo "setup: adding Debian's $backports suite as an apt source ($source)"
      # The archive and key of the system's own first source, with the backports suite.
      awk -v suite="$backports" '
        /^$/ { exit }
        /^Suites:/ { print "Suites: " suite; next }
        { print }' /etc/apt/sources.list.d/debian.sources >"$source"
    fi
    apt-get update -qq
    echo "setup: installing $emulator_package from $backports"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      -t "$backports" "$emulator_package" >/dev/null
  fi
  emulator_installed || {
    echo "setup: $emulator_package $emulator_minimum or newer could not be installed" >&2
    exit 1
  }
}

register_emulator() {
  if ! mountpoint -q "$binfmt"; then
    mount -t binfmt_misc binfmt_misc "$binfmt" || return 1
  fi
  # Another emulator registered under the same name (an older one, or a copy elsewhere) goes.
  if [ -e "$binfmt/qemu-i386" ] && ! grep -qx "interpreter $emulator" "$binfmt/qemu-i386"; then
    echo -1 >"$binfmt/qemu-i386"
  fi
  if [ ! -e "$binfmt/qemu-i386" ]; then
    echo "setup: registering $emulator as the handler of i386 programs in binfmt_misc"
    printf '%s' "$registration" >"$binfmt/register"
  fi
}

# Native 32-bit support, or an emulator registered earlier, runs the probe; the machine is then
# left as it is.
emulate_i386_where_needed() {
  if bash "$here/runs-i386.sh"; then
    return 0
  fi
  if ! is_root; then
    echo "setup: this machine runs no 32-bit programs; run this script as root to install" \
      "and register the i386 emulator. Until then the tests of 32-bit programs are skipped." >&2
    return 0
  fi
  echo "setup: this machine runs no 32-bit programs; they will run through QEMU's i386 emulator"
  install_emulator
  if ! register_emulator; then
    echo "setup: binfmt_misc is not available, so the i386 emulator cannot be registered;" \
      "the tests of 32-bit programs are skipped" >&2
    return 0
  fi
  if ! bash "$here/runs-i386.sh" || ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
    echo "setup: the i386 emulator is registered, but 32-bit programs still do not run" >&2
    exit 1
  fi
}

install_packages
emulate_i386_where_needed

# Sourced by setup.sh and without-i386.sh: the binfmt_misc match of i386 ELF programs (class
# 32-bit, little-endian, type executable or shared object, machine 80386), as "magic:mask" for a
# registration ":name:M::<this>:<interpreter>:<flags>". binfmt_misc itself reads the \x escapes.
# shellcheck shell=bash
i386_elf_match='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

#!/usr/bin/env bash
# Builds GNU as and objdump for the TMS320C30 (no Debian package carries that binutils target) from the
# binutils sources Debian ships, and installs them as tic30-coff-as and tic30-coff-objdump in /usr/local/bin
# (or the folder the first argument names); does nothing when both are there. The C30 assembler module's
# tests compare its words with them.
set -euo pipefail

dir=${1:-/usr/local/bin}
[ -x "$dir/tic30-coff-as" ] && [ -x "$dir/tic30-coff-objdump" ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# binutils-source brings zlib's headers, which stand in for the copy of zlib in the sources.
if [ ! -d /usr/src/binutils ] || [ ! -e /usr/include/zlib.h ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y --no-install-recommends binutils-source xz-utils make gcc g++ zlib1g-dev
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The sources of the programs not built stay in the archive: they are most of its 260 MB.
tar -xJf /usr/src/binutils/binutils-*.tar.xz -C "$work" --anchored --no-wildcards-match-slash \
  --exclude='binutils-*/ld' --exclude='binutils-*/gold' --exclude='binutils-*/gprof' \
  --exclude='binutils-*/gprofng' --exclude='binutils-*/gas/testsuite'
cd "$work"/binutils-*/
# Only the assembler and objdump with the libraries they link: no other program, no translations, CTF
# reader, plug-ins or manuals, and no debugging information, which was most of what the build wrote.
./configure --target=tic30-unknown-coff --disable-nls --disable-intl --disable-werror --disable-gdb \
  --disable-gdbserver --disable-sim --disable-gprof --disable-gprofng --disable-ld --disable-gold \
  --disable-libctf --disable-plugins --disable-etc --with-system-zlib --without-zstd --without-debuginfod \
  CFLAGS=-O2 CXXFLAGS=-O2 > "$work/configure.log"
jobs="${KIV_JOBS:-$(nproc)}"
make -j "$jobs" MAKEINFO=true configure-binutils configure-gas all-libiberty all-bfd all-opcodes \
  all-libsframe > "$work/make.log"
make -j "$jobs" -C gas as-new >> "$work/make.log"
make -j "$jobs" -C binutils objdump >> "$work/make.log"
$sudo install -d "$dir"
$sudo install -m 755 gas/as-new "$dir/tic30-coff-as"
$sudo install -m 755 binutils/objdump "$dir/tic30-coff-objdump"

#!/usr/bin/env bash
# Builds an objdump that knows the TMS320C54x (Debian's binutils leave that target out) from the binutils
# sources Debian ships, and installs it as tic54x-coff-objdump (or where the first argument says); does
# nothing when it is there. The C54x unwinder's tests check the words it recognises against it.
set -euo pipefail

tool=${1:-/usr/local/bin/tic54x-coff-objdump}
[ -x "$tool" ] && exit 0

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
  --exclude='binutils-*/gprofng' --exclude='binutils-*/gas'
cd "$work"/binutils-*/
# Only objdump and the libraries it links: no other program, no translations, CTF reader, plug-ins or
# manuals, and no debugging information, which was most of what the build wrote.
./configure --target=tic54x-coff --disable-nls --disable-intl --disable-werror --disable-gdb \
  --disable-gdbserver --disable-sim --disable-gprof --disable-gprofng --disable-ld --disable-gold --disable-gas \
  --disable-libctf --disable-plugins --disable-etc --with-system-zlib --without-zstd --without-debuginfod \
  CFLAGS=-O2 CXXFLAGS=-O2 > "$work/configure.log"
jobs="${KIV_JOBS:-$(nproc)}"
make -j "$jobs" MAKEINFO=true configure-binutils all-libiberty all-bfd all-opcodes all-libsframe \
  > "$work/make.log"
make -j "$jobs" -C binutils objdump >> "$work/make.log"
$sudo install -m 755 binutils/objdump "$tool"

#!/usr/bin/env bash
# Builds an objdump that knows the TMS320C54x (Debian's binutils leave that target out) from the binutils
# sources Debian ships, and installs it as tic54x-coff-objdump (or where the first argument says); does
# nothing when it is there. The C54x unwinder's tests check the words it recognises against it.
set -euo pipefail

tool=${1:-/usr/local/bin/tic54x-coff-objdump}
[ -x "$tool" ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if [ ! -d /usr/src/binutils ] || ! command -v flex > /dev/null || ! command -v bison > /dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y --no-install-recommends binutils-source xz-utils make gcc g++ flex bison
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -xJf /usr/src/binutils/binutils-*.tar.xz -C "$work"
cd "$work"/binutils-*/
./configure --target=tic54x-coff --disable-nls --disable-werror --disable-gdb --disable-gdbserver \
  --disable-sim --disable-gprof --disable-gprofng --disable-ld --disable-gold --disable-gas \
  --without-zstd --without-debuginfod > "$work/configure.log"
# Only objdump and the libraries it links: the other tools take as long again.
jobs="${KIV_JOBS:-$(nproc)}"
make -j "$jobs" configure-binutils all-libiberty all-zlib all-bfd all-opcodes all-libsframe all-libctf \
  > "$work/make.log"
make -j "$jobs" -C binutils objdump >> "$work/make.log"
$sudo install -m 755 binutils/objdump "$tool"

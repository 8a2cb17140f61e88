#!/usr/bin/env bash
# Builds an objdump that knows the TMS320C54x (Debian's binutils leave that target out) from the binutils
# sources Debian ships, and installs it as tic54x-coff-objdump; does nothing when it is there. The C54x
# unwinder's tests check the instruction words it recognises against this disassembler.
set -euo pipefail

tool=/usr/local/bin/tic54x-coff-objdump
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
make -j "${KIV_JOBS:-$(nproc)}" all-binutils > "$work/make.log"
$sudo install -m 755 binutils/objdump "$tool"

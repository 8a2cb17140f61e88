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
if [ ! -d /usr/src/binutils ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y --no-install-recommends binutils-source xz-utils make gcc g++
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -xJf /usr/src/binutils/binutils-*.tar.xz -C "$work"
cd "$work"/binutils-*/
./configure --target=tic30-unknown-coff --disable-nls --disable-werror --disable-gdb --disable-gdbserver \
  --disable-sim --disable-gprof --disable-gprofng --disable-ld --disable-gold \
  --without-zstd --without-debuginfod > "$work/configure.log"
# The assembler and objdump with the libraries they link; the other tools need flex and take as long again.
jobs="${KIV_JOBS:-$(nproc)}"
make -j "$jobs" configure-binutils all-libiberty all-zlib all-bfd all-opcodes all-libsframe all-libctf \
  > "$work/make.log"
make -j "$jobs" all-gas >> "$work/make.log"
make -j "$jobs" -C binutils objdump >> "$work/make.log"
$sudo install -d "$dir"
$sudo install -m 755 gas/as-new "$dir/tic30-coff-as"
$sudo install -m 755 binutils/objdump "$dir/tic30-coff-objdump"

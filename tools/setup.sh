#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test the system; does nothing when all is there.
# clang 14 builds the fuzz targets; its libFuzzer and sanitizer runtimes come with libclang-rt-14-dev.
# llvm-14 brings llvm-dwarfdump-14, a second reader of frame information for the unwinding tests.
# lld links every preset: most of a warm build's time is its links.
# imagemagick writes and reads the BMP pictures the panel's background reader is compared with.
# xvfb and xdotool let a test run the program on a virtual X display and press its menus and rows as a
# user would; Qt's xcb platform plugin for it comes with libqt6gui6. libx11-dev: the status bar asks the X
# keyboard which lock keys are on. openbox: a real window manager on that display, so that focus, grabs
# and placement behave as on a desktop.
# x11-utils: xwininfo says where a framed window's content stands on the screen.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkg-config lld
  qt6-base-dev libgl-dev libx11-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  fonts-dejavu-core xdg-utils
  gcc-arm-none-eabi libnewlib-arm-none-eabi binutils binutils-multiarch binutils-z80 gdb-multiarch srecord gputils nasm
  python3 imagemagick xvfb xdotool openbox
  clang libclang-rt-14-dev llvm-14
  openocd urjtag qemu-system-arm qemu-user
  binutils-source xz-utils make
  x11-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
# The C54x disassembler and the C30 assembler and disassembler are built from source: no Debian package
# carries those binutils targets.
c54x_objdump="$(dirname "$0")/tic54x-objdump.sh"
c30_binutils="$(dirname "$0")/tic30-binutils.sh"
# The two builds side by side: most of each is its configure script and linking, one core at a time.
build_binutils() {
  local c54x_status=0
  "$c54x_objdump" &
  local c54x=$!
  "$c30_binutils" || return
  wait "$c54x" || c54x_status=$?
  return "$c54x_status"
}
if [ ${#missing[@]} -eq 0 ]; then
  build_binutils
  exit
fi

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
build_binutils

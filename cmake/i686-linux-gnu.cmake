# SPDX-License-Identifier: ISC
# Cross build for i386, whose doubles are computed in the x87's wider
# registers, with Debian's cross compilers.  An x86-64 kernel runs the
# static programs itself, so there is no emulator; where the kernel cannot
# run 32-bit programs, give one on the command line:
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
#   cmake ... -DCMAKE_CROSSCOMPILING_EMULATOR=qemu-i386
set(numwerk_triplet i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(numwerk_qemu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

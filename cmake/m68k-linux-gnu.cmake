# SPDX-License-Identifier: ISC
# Cross build for big-endian m68k, whose floating-point registers are 80
# bits wide, with Debian's cross compilers; run under qemu-user.
#   cmake -S . -B build-m68k -DCMAKE_TOOLCHAIN_FILE=cmake/m68k-linux-gnu.cmake \
#         -DNUMWERK_COSINE_DEMO=OFF
set(numwerk_triplet m68k-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR m68k)
set(numwerk_qemu qemu-m68k)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

# SPDX-License-Identifier: ISC
# Cross build for big-endian 64-bit PowerPC with Debian's cross
# compilers; run under qemu-user.
#   cmake -S . -B build-ppc64 -DCMAKE_TOOLCHAIN_FILE=cmake/powerpc64-linux-gnu.cmake \
#         -DNUMWERK_COSINE_DEMO=OFF
set(numwerk_triplet powerpc64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR ppc64)
set(numwerk_qemu qemu-ppc64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

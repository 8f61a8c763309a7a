# SPDX-License-Identifier: ISC
# Cross build for little-endian 64-bit PowerPC (Debian's ppc64el), with
# Debian's cross compilers; run under qemu-user.
#   cmake -S . -B build-ppc64el -DCMAKE_TOOLCHAIN_FILE=cmake/powerpc64le-linux-gnu.cmake \
#         -DNUMWERK_COSINE_DEMO=OFF
set(numwerk_triplet powerpc64le-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(numwerk_qemu qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

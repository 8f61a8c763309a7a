# SPDX-License-Identifier: ISC
# Cross build for 32-bit ARM with soft float (Debian's armel), with
# Debian's cross compilers; run under qemu-user.
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabi.cmake \
#         -DNUMWERK_COSINE_DEMO=OFF
set(numwerk_triplet arm-linux-gnueabi)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(numwerk_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

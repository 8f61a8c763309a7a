# SPDX-License-Identifier: ISC
# Cross build for 32-bit ARM with hardware floating point (Debian's
# armhf), with Debian's cross compilers; run under qemu-user.
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake \
#         -DNUMWERK_COSINE_DEMO=OFF
set(numwerk_triplet arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(numwerk_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

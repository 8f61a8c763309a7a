# SPDX-License-Identifier: ISC
# Cross build for little-endian 64-bit MIPS (Debian's mips64el), with
# Debian's cross compilers; run under qemu-user.  qemu's default CPU for
# it, the 5KEf, drops writes to the rounding-mode bits, so that fesetround
# has no effect: the emulated CPU is a MIPS64 release 2 one, which obeys
# them, as Debian's baseline does.
#   cmake -S . -B build-mips64el -DCMAKE_TOOLCHAIN_FILE=cmake/mips64el-linux-gnuabi64.cmake \
#         -DNUMWERK_COSINE_DEMO=OFF
set(numwerk_triplet mips64el-linux-gnuabi64)
set(CMAKE_SYSTEM_PROCESSOR mips64)
set(numwerk_qemu qemu-mips64el -cpu MIPS64R2-generic)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

# SPDX-License-Identifier: ISC
# Cross build for 64-bit RISC-V with Debian's cross compilers; run under
# qemu-user.
#   cmake -S . -B build-riscv64 -DCMAKE_TOOLCHAIN_FILE=cmake/riscv64-linux-gnu.cmake \
#         -DNUMWERK_COSINE_DEMO=OFF
set(numwerk_triplet riscv64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(numwerk_qemu qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

# SPDX-License-Identifier: ISC
# Cross build for Alpha with Debian's cross compilers, run under
# qemu-user.  qemu-alpha does not run static programs: these are linked
# dynamically and qemu loads the libraries from Debian's alpha sysroot.
#   cmake -S . -B build-alpha -DCMAKE_TOOLCHAIN_FILE=cmake/alpha-linux-gnu.cmake \
#         -DNUMWERK_COSINE_DEMO=OFF
set(numwerk_triplet alpha-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR alpha)
set(numwerk_qemu qemu-alpha)
set(numwerk_dynamic ON)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

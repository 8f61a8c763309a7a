# SPDX-License-Identifier: ISC
# Cross build for 64-bit Windows with Debian's mingw-w64 compilers; the
# programs run under wine.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The -posix compilers, by full name: GoogleTest needs the threads of the
# C++ library, which the -win32 ones leave out.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# The compiler's runtime is linked in, so that an .exe needs no DLL of it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

cmake_path(ABSOLUTE_PATH CMAKE_CURRENT_LIST_DIR NORMALIZE OUTPUT_VARIABLE numwerk_source)
cmake_path(GET numwerk_source PARENT_PATH numwerk_source)
set(CMAKE_CROSSCOMPILING_EMULATOR ${numwerk_source}/tests/wine ${CMAKE_BINARY_DIR}/wine)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(NUMWERK_TEST_FC x86_64-w64-mingw32-gfortran-posix -static CACHE STRING
	"Fortran compiler (and flags) that the tests compile d1mach.f with")

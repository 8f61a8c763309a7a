# SPDX-License-Identifier: ISC
# What the cross builds with Debian's cross compilers share.  The toolchain
# file that includes this names the target: numwerk_triplet, its
# CMAKE_SYSTEM_PROCESSOR and numwerk_qemu, the qemu-user that runs it (with
# its options), or nothing where this machine runs the target's programs.
# Programs are linked statically, so that qemu needs none of the target's
# files; with numwerk_dynamic set they are not, and qemu loads the target's
# libraries from Debian's cross sysroot.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${numwerk_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${numwerk_triplet}-g++)
if(numwerk_dynamic)
	set(CMAKE_CROSSCOMPILING_EMULATOR ${numwerk_qemu} -L /usr/${numwerk_triplet})
	set(numwerk_link)
else()
	if(numwerk_qemu)
		set(CMAKE_CROSSCOMPILING_EMULATOR ${numwerk_qemu})
	endif()
	set(numwerk_link -static)
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT ${numwerk_link})

set(CMAKE_FIND_ROOT_PATH /usr/${numwerk_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(NUMWERK_TEST_FC ${numwerk_triplet}-gfortran ${numwerk_link} CACHE STRING
	"Fortran compiler (and flags) that the tests compile d1mach.f with")

# SPDX-License-Identifier: ISC
# numwerk_f2c_works(VAR INCLUDE_DIR LIBRARY): sets VAR to whether the f2c
# runtime works on the target, found by running check.c, a small f2c
# program, against it (through the emulator in a cross build) and comparing
# what it writes.  Whether it links is not enough: Debian's libf2c2 for
# i386 links, and its formatted I/O then writes empty lines or crashes.  The
# verdict is kept in the cache for the runtime it was found for; the reason
# for a "no" is in NUMWERK_F2C_WHY.
set(numwerk_f2c_check ${CMAKE_CURRENT_LIST_DIR}/check.c)

function(numwerk_f2c_works var include_dir library)
	set(checked "${include_dir};${library}")
	if(DEFINED CACHE{NUMWERK_F2C_WORKS} AND NUMWERK_F2C_CHECKED STREQUAL checked)
		set(${var} ${NUMWERK_F2C_WORKS} PARENT_SCOPE)
		return()
	endif()

	message(CHECK_START "Checking whether the f2c runtime ${library} works")
	set(dir ${CMAKE_BINARY_DIR}/CMakeFiles/numwerk-f2c-check)
	set(exe ${dir}/check${CMAKE_EXECUTABLE_SUFFIX})
	file(REMOVE_RECURSE ${dir})
	file(WRITE ${dir}/input "1.5\n")
	try_compile(linked ${dir}/build
		SOURCES ${numwerk_f2c_check}
		CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${include_dir}"
		LINK_LIBRARIES ${library} m
		COPY_FILE ${exe}
		OUTPUT_VARIABLE log)
	set(works NO)
	if(NOT linked)
		set(why "its f2c program does not build:\n${log}")
	else()
		execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${exe}
			INPUT_FILE ${dir}/input
			OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status
			TIMEOUT 60)
		string(REPLACE "\r" "" out "${out}")
		if(status STREQUAL "0" AND err STREQUAL ""
				AND out STREQUAL "     f2c\n     .3750000000000000000\n")
			set(works YES)
		else()
			string(REPLACE "\n" "\\n" shown "${out}")
			set(why "its f2c program wrote \"${shown}\" and ended with ${status}")
		endif()
	endif()
	if(works)
		message(CHECK_PASS "yes")
	else()
		message(CHECK_FAIL "no")
	endif()
	set(NUMWERK_F2C_WORKS ${works} CACHE INTERNAL "")
	set(NUMWERK_F2C_CHECKED "${checked}" CACHE INTERNAL "")
	set(NUMWERK_F2C_WHY "${why}" CACHE INTERNAL "")
	set(${var} ${works} PARENT_SCOPE)
endfunction()

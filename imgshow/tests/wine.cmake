# SPDX-License-Identifier: ISC
# The process tests of the Windows imgshow, which run under wine, with a
# fake viewer that is a Windows program too: wine starts a Linux one but
# does not wait for it.
# It is built twice: as a GUI program, as image viewers are, and as a
# console program, which shares its caller's console and gets its Ctrl-C.
add_executable(fake_viewer_win32 WIN32 fake_viewer_win32.c)
add_executable(fake_console_viewer_win32 fake_viewer_win32.c)
foreach(fake fake_viewer_win32 fake_console_viewer_win32)
	target_link_options(${fake} PRIVATE -municode)
	set_target_properties(${fake} PROPERTIES
		RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fake)
endforeach()
set_target_properties(fake_viewer_win32 PROPERTIES OUTPUT_NAME fake-viewer)
set_target_properties(fake_console_viewer_win32 PROPERTIES
	OUTPUT_NAME fake-console-viewer)

# imgshow whose built-in default is the fake viewer, by its Windows name:
# wine shows the Unix root as drive Z:.
string(REPLACE "/" "\\" fake_viewer "Z:${CMAKE_CURRENT_BINARY_DIR}/fake/fake-viewer.exe")
imgshow_with_default(imgshow_fake_default --default-option)

numwerk_py_test(cli.imgshow.wine test_wine.py
	IMGSHOW=$<TARGET_FILE:imgshow>
	IMGSHOW_FAKE_DEFAULT=$<TARGET_FILE:imgshow_fake_default>
	FAKE_VIEWER=$<TARGET_FILE:fake_viewer_win32>
	FAKE_CONSOLE_VIEWER=$<TARGET_FILE:fake_console_viewer_win32>)

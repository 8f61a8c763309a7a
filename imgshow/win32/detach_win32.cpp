// SPDX-License-Identifier: ISC
// The second instance on Windows, and its report of the start.  There is
// no fork: the second instance is this program's own file run with the
// file as its only argument, which is the showing form.
#include "platform.h"

#include <cstdint>
#include <cstdlib>
#include <cwchar>

#include "win32.h"

// The variable in which a first instance hands its second one the value
// of the handle to report the start on; the first instance reads the
// report from its other end.
static const wchar_t report_variable[] = L"NUMWERK_IMGSHOW_REPORT";

// In a second instance, the write end of the pipe that the first one
// reads the start's report from; else nullptr.
static HANDLE report, report_from;
static bool second_instance;

// The variable and the handle are for us alone: before the viewer starts,
// the one leaves the environment and the other stops being inheritable,
// else the viewer would keep the first instance waiting as long as it
// runs.
void take_report()
{
	static bool taken;
	wchar_t value[32], *end;

	if (taken)
		return;
	taken = true;
	DWORD n = GetEnvironmentVariableW(report_variable, value, 32);
	if (n == 0)
		return;
	SetEnvironmentVariableW(report_variable, nullptr);
	second_instance = true;
	if (n >= 32)
		return;
	auto h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(value, &end, 16)));
	if (end != value && *end == L'\0' && GetFileType(h) == FILE_TYPE_PIPE &&
	    SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0))
		report = h;
}

bool report_awaited()
{
	take_report();
	return report != nullptr;
}

// Should the first instance be gone, the write fails, and the second
// instance goes on to delete the file once the viewer has ended.
void send_report(const void *data, std::size_t n)
{
	DWORD written;

	WriteFile(report, data, static_cast<DWORD>(n), &written, nullptr);
	CloseHandle(report);
	report = nullptr;
}

bool apart_from_caller()
{
	take_report();
	return second_instance;
}

// A process apart from the caller is a second instance, which has no
// pin or watch to go on with.
apart_side go_apart()
{
	return apart_side::none;
}

const char *apart_failure()
{
	return "not done on this system";
}

// Not reached: nothing goes apart.
bool apart_hand_over(bool (*)())
{
	return false;
}

bool apart_take_over()
{
	return false;
}

// Runs cmd, this program's own file, detached from the console, with its
// standard streams on the null device.  It inherits that and the handle
// to, whose value it finds in report_variable, and nothing else: a handle
// list, not bInheritHandles alone, which would give it every inheritable
// handle of ours, the caller's pipes among them.  Gives 0, or the
// system's error.
static DWORD start_detached(const wchar_t *self, wchar_t *cmd, HANDLE to)
{
	SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
	STARTUPINFOEXW si = {};
	PROCESS_INFORMATION pi;
	SIZE_T size = 0;
	wchar_t value[32];
	DWORD err = ERROR_SUCCESS;

	HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
	                          FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
	                          OPEN_EXISTING, 0, nullptr);
	if (null == INVALID_HANDLE_VALUE)
		return GetLastError();
	HANDLE handles[] = {to, null};
	InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
	auto *list = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(std::malloc(size));
	if (!list || !InitializeProcThreadAttributeList(list, 1, 0, &size)) {
		err = list ? GetLastError() : ERROR_NOT_ENOUGH_MEMORY;
		std::free(list);
		CloseHandle(null);
		return err;
	}
	std::swprintf(value, 32, L"%llx",
	              static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(to)));
	si.StartupInfo.cb = sizeof si;
	si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
	si.StartupInfo.hStdInput = si.StartupInfo.hStdOutput = si.StartupInfo.hStdError = null;
	si.lpAttributeList = list;
	if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
	                               sizeof handles, nullptr, nullptr) ||
	    !SetHandleInformation(to, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) ||
	    !SetEnvironmentVariableW(report_variable, value) ||
	    !CreateProcessW(self, cmd, nullptr, nullptr, TRUE,
	                    DETACHED_PROCESS | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
	                    &si.StartupInfo, &pi))
		err = GetLastError();
	else {
		CloseHandle(pi.hThread);
		CloseHandle(pi.hProcess);
	}
	SetEnvironmentVariableW(report_variable, nullptr);
	DeleteProcThreadAttributeList(list);
	std::free(list);
	CloseHandle(null);
	return err;
}

// The second instance tells how its start went through a pipe, whose end
// read_report reads to; once it has told, it and its viewer hold nothing
// of ours.
bool start_second_instance(const char *file, int (*)(const char *file), const char **why)
{
	static wchar_t self[32768];
	const char *const argv[] = {"imgshow", file, nullptr};
	HANDLE to;

	DWORD n = GetModuleFileNameW(nullptr, self, 32768);
	if (n == 0 || n == 32768) {
		*why = reason(n ? ERROR_FILENAME_EXCED_RANGE : GetLastError());
		return false;
	}
	char *self8 = utf8(self);
	if (!self8) {
		*why = reason(ERROR_NOT_ENOUGH_MEMORY);
		return false;
	}
	wchar_t *cmd = wide_command_line(self8, argv, why);
	std::free(self8);
	if (!cmd)
		return false;
	if (!CreatePipe(&report_from, &to, nullptr, 0)) {
		std::free(cmd);
		*why = reason(GetLastError());
		return false;
	}
	DWORD err = start_detached(self, cmd, to);
	std::free(cmd);
	CloseHandle(to);
	if (err != ERROR_SUCCESS) {
		CloseHandle(report_from);
		*why = reason(err);
		return false;
	}
	return true;
}

std::size_t read_report(char *data, std::size_t n)
{
	std::size_t got = 0;
	DWORD chunk;

	while (got < n && ReadFile(report_from, data + got, static_cast<DWORD>(n - got), &chunk,
	                           nullptr) && chunk > 0)
		got += chunk;
	CloseHandle(report_from);
	return got;
}

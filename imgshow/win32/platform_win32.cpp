// SPDX-License-Identifier: ISC
// The launcher's system layer on Windows; the second instance is
// detach_win32.cpp's.
#include "platform.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "win32.h"

// Windows gives every process its standard handles, or none, which no
// handle of ours can take the place of.
bool open_standard_streams()
{
	return true;
}

// Values are kept for as long as the program runs, as getenv's are.
const char *read_env(const char *name)
{
	wchar_t *wname = wide(name);
	wchar_t *value = nullptr;
	char *result = nullptr;

	if (!wname)
		return nullptr;
	SetLastError(ERROR_SUCCESS);
	DWORD n = GetEnvironmentVariableW(wname, nullptr, 0);
	if (n == 0 && GetLastError() == ERROR_SUCCESS)
		result = utf8(L"");
	else if (n > 0 && (value = static_cast<wchar_t *>(std::malloc(n * sizeof(wchar_t)))) &&
	         GetEnvironmentVariableW(wname, value, n) < n)
		result = utf8(value);
	std::free(value);
	std::free(wname);
	return result;
}

// Ctrl-C and Ctrl-Break are for the viewer to act on; closing the console
// still ends us.  A handler, not SetConsoleCtrlHandler(nullptr, TRUE),
// whose ignoring the programs we start would inherit.
static BOOL WINAPI keep_running(DWORD event)
{
	return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

// Windows tells a process's end by its handle: there is no SIGCHLD to take.
void take_signals()
{
	SetConsoleCtrlHandler(keep_running, TRUE);
}

// Opens name itself, not what a link would lead to, a folder as well as a
// file, neither for reading nor for writing and shared for all, so that
// it refuses nobody and nobody refuses it; not inherited.  Gives what the
// system tells of the file, or false with the system's error.  What is
// no file on a disk (a device, a pipe) has none of that to tell: it is
// marked FILE_ATTRIBUTE_DEVICE, with nothing else.
static bool look_at(const char *name, BY_HANDLE_FILE_INFORMATION &info)
{
	wchar_t *w = wide(name);

	if (!w) {
		SetLastError(ERROR_NO_UNICODE_TRANSLATION);
		return false;
	}
	HANDLE h = CreateFileW(w, FILE_READ_ATTRIBUTES,
	                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
	                       nullptr, OPEN_EXISTING,
	                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
	                       nullptr);
	bool seen = h != INVALID_HANDLE_VALUE;
	if (seen && GetFileType(h) != FILE_TYPE_DISK) {
		info = {};
		info.dwFileAttributes = FILE_ATTRIBUTE_DEVICE;
	} else if (seen) {
		seen = GetFileInformationByHandle(h, &info);
	}
	DWORD err = GetLastError();
	if (h != INVALID_HANDLE_VALUE)
		CloseHandle(h);
	std::free(w);
	SetLastError(err);
	return seen;
}

// The file we were given, by its volume, its ID and its creation time,
// and its size and last-write time, which tell whether someone wrote it.
// Not held open to the end, as a descriptor is elsewhere: an open handle
// keeps a rename over the name from replacing it, and keeps a deleted
// file's name until it is closed, so that a new file could not be put in
// its place while the viewer runs.  An NTFS file ID has a count that a
// new file in the freed record does not share; where the ID is only an
// inode number that comes back (wine), the creation time still differs.
static BY_HANDLE_FILE_INFORMATION pinned;

bool pin_file(const char *name, const char **why)
{
	if (!look_at(name, pinned)) {
		*why = reason(GetLastError());
		return false;
	}
	if (pinned.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
		*why = "not a regular file";
		return false;
	}
	return true;
}

static bool same_time(FILETIME a, FILETIME b)
{
	return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

bool name_is_link()
{
	return false;
}

file_state file_now(const char *name, const char **)
{
	BY_HANDLE_FILE_INFORMATION now;

	if (!look_at(name, now) ||
	    now.dwVolumeSerialNumber != pinned.dwVolumeSerialNumber ||
	    now.nFileIndexHigh != pinned.nFileIndexHigh ||
	    now.nFileIndexLow != pinned.nFileIndexLow ||
	    !same_time(now.ftCreationTime, pinned.ftCreationTime))
		return file_state::replaced;
	if (now.nFileSizeHigh != pinned.nFileSizeHigh ||
	    now.nFileSizeLow != pinned.nFileSizeLow ||
	    !same_time(now.ftLastWriteTime, pinned.ftLastWriteTime))
		return file_state::changed;
	return file_state::same;
}

// DeleteFileW takes no folder: a name that has become one is not ours.
bool delete_file(const char *name, const char **why)
{
	wchar_t *w = wide(name);

	if (!w) {
		*why = reason(ERROR_NO_UNICODE_TRANSLATION);
		return false;
	}
	BOOL deleted = DeleteFileW(w);
	DWORD err = GetLastError();
	std::free(w);
	if (!deleted)
		*why = reason(err);
	return deleted;
}

// Nothing here goes apart from the caller (go_apart stays), so the
// deletion itself tells the caller why it failed.
bool may_delete(const char *, const char **)
{
	return true;
}

long long now_ms()
{
	return static_cast<long long>(GetTickCount64());
}

// Ctrl-C and Ctrl-Break are the viewer's, and nothing else comes.
bool rest(int ms)
{
	Sleep(static_cast<DWORD>(ms));
	return true;
}

// The viewer, and the job that it and everything it starts run in, with
// the port where the job reports its processes' ends: Windows' way to wait
// for the viewer's descendants.
static HANDLE viewer, descendants, descendants_port;

static void drop_descendants()
{
	if (descendants_port)
		CloseHandle(descendants_port);
	CloseHandle(descendants);
	descendants = descendants_port = nullptr;
}

// A process in the job may still leave it where it asks to, as a program
// that starts a lasting service of its own does.  Where no job can be had,
// the viewer alone is waited for.
void adopt_descendants()
{
	JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
	JOBOBJECT_ASSOCIATE_COMPLETION_PORT assoc = {};

	if (!(descendants = CreateJobObjectW(nullptr, nullptr)))
		return;
	limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
	descendants_port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
	assoc.CompletionKey = descendants;
	assoc.CompletionPort = descendants_port;
	if (!descendants_port ||
	    !SetInformationJobObject(descendants, JobObjectExtendedLimitInformation, &limits,
	                             sizeof limits) ||
	    !SetInformationJobObject(descendants, JobObjectAssociateCompletionPortInformation,
	                             &assoc, sizeof assoc))
		drop_descendants();
}

// Started suspended and put in the job before it runs, so that nothing it
// starts can be outside.
bool start_viewer(const char *program, const char *const argv[], const char **why,
                  bool *not_found)
{
	STARTUPINFOW si = {};
	PROCESS_INFORMATION pi;

	take_report();
	*not_found = false;
	wchar_t *cmd = wide_command_line(program, argv, why);
	if (!cmd)
		return false;
	si.cb = sizeof si;
	BOOL started = CreateProcessW(nullptr, cmd, nullptr, nullptr, TRUE, CREATE_SUSPENDED,
	                              nullptr, nullptr, &si, &pi);
	DWORD err = GetLastError();
	std::free(cmd);
	if (!started) {
		*why = reason(err);
		*not_found = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
		return false;
	}
	if (descendants && !AssignProcessToJobObject(descendants, pi.hProcess))
		drop_descendants();
	ResumeThread(pi.hThread);
	CloseHandle(pi.hThread);
	viewer = pi.hProcess;
	return true;
}

// Waits until the job's last process has ended.  Its reports may be lost,
// so the count of its processes is looked at again each second.
static void wait_descendants()
{
	JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info;
	DWORD message;
	ULONG_PTR key;
	LPOVERLAPPED overlapped;

	while (QueryInformationJobObject(descendants, JobObjectBasicAccountingInformation,
	                                 &info, sizeof info, nullptr) &&
	       info.ActiveProcesses > 0)
		GetQueuedCompletionStatus(descendants_port, &message, &key, &overlapped, 1000);
}

static long long ended_at;

void wait_unwatched()
{
	if (descendants)
		wait_descendants();
	WaitForSingleObject(viewer, INFINITE);
	ended_at = now_ms();
}

long long viewing_end_ms()
{
	return ended_at;
}

// The job's end is waited for as it comes.
void recheck_viewing()
{
}

// The console's Ctrl-C and Ctrl-Break end a process with
// STATUS_CONTROL_C_EXIT.
raw_end viewer_end()
{
	raw_end e = {};
	DWORD code;

	if (!GetExitCodeProcess(viewer, &code)) {
		e.how = raw_end::unknown;
		return e;
	}
	e.how = raw_end::exited;
	e.code = code;
	e.by_key = code == STATUS_CONTROL_C_EXIT;
	return e;
}

// No request to end comes as a signal here, and the keys are the viewer's.
unsigned signal_count()
{
	return 0;
}

bool asked_to_end()
{
	return false;
}

const char *end_request()
{
	return nullptr;
}

void end_as_asked()
{
}

// A console shows UTF-16 as it is; a file or pipe gets the UTF-8 itself.
void write_line(const char *line)
{
	HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
	DWORD mode, written;
	wchar_t *w;

	if (GetConsoleMode(err, &mode) && (w = wide(line))) {
		WriteConsoleW(err, w, static_cast<DWORD>(std::wcslen(w)), &written, nullptr);
		WriteConsoleW(err, L"\r\n", 2, &written, nullptr);
		std::free(w);
		return;
	}
	std::fprintf(stderr, "%s\n", line);
}

// The application event log, under our name.  No message file is
// registered for it, so the Event Viewer shows the line as the event's
// data.
void log_line(const char *message)
{
	HANDLE log = RegisterEventSourceW(nullptr, L"imgshow");
	wchar_t *w = wide(message);

	if (log && w) {
		const wchar_t *lines[] = {w};
		ReportEventW(log, EVENTLOG_WARNING_TYPE, 0, 0, nullptr, 1, 0, lines, nullptr);
	}
	if (log)
		DeregisterEventSource(log);
	std::free(w);
}

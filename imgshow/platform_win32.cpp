// SPDX-License-Identifier: ISC
// The launcher's system layer on Windows.  Names and values cross to the
// system in UTF-16, converted from and to UTF-8, which is also what the C
// runtime gives main (platform_win32.manifest selects that code page): a
// conversion through an ANSI code page would turn some names into others
// (best fit makes O of Ω) and could delete another file.
#include "platform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// The viewer, the job that it and everything it starts run in, and where
// the job reports its processes' ends.
static HANDLE viewer, job, job_port;

// s in UTF-16, to free; nullptr when s is no UTF-8 or there is no memory.
static wchar_t *wide(const char *s)
{
	int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s, -1, nullptr, 0);
	if (n == 0)
		return nullptr;
	auto *w = static_cast<wchar_t *>(std::malloc(n * sizeof(wchar_t)));
	if (w && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s, -1, w, n) == 0) {
		std::free(w);
		return nullptr;
	}
	return w;
}

// w in UTF-8, to free; nullptr when there is no memory.
static char *utf8(const wchar_t *w)
{
	int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
	if (n == 0)
		return nullptr;
	auto *s = static_cast<char *>(std::malloc(n));
	if (s && WideCharToMultiByte(CP_UTF8, 0, w, -1, s, n, nullptr, nullptr) == 0) {
		std::free(s);
		return nullptr;
	}
	return s;
}

// The system's text for error err, without its closing period and line end.
static const char *reason(DWORD err)
{
	static char text[1024];
	wchar_t buf[512];

	DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
	                         nullptr, err, 0, buf, 512, nullptr);
	while (n > 0 && std::wcschr(L"\r\n .", buf[n - 1]))
		n--;
	buf[n] = L'\0';
	if (n == 0 || WideCharToMultiByte(CP_UTF8, 0, buf, -1, text, sizeof text,
	                                  nullptr, nullptr) == 0)
		std::snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(err));
	return text;
}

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

file_state file_now(const char *name)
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

// A command line in UTF-8 as it is put together; one that will not fit the
// system's limit of 32767 characters is marked too long.
struct command_line {
	char text[3 * 32768];
	std::size_t n;
	bool too_long;
};

static void put(command_line &l, char c, std::size_t times = 1)
{
	while (times-- > 0) {
		if (l.n + 1 >= sizeof l.text) {
			l.too_long = true;
			return;
		}
		l.text[l.n++] = c;
		l.text[l.n] = '\0';
	}
}

// The C runtime takes the program's name up to the next quote, with no
// escapes, so a name with a quote cannot be carried; no file has one.
static bool put_program(command_line &l, const char *name)
{
	if (std::strchr(name, '"'))
		return false;
	put(l, '"');
	for (const char *p = name; *p; p++)
		put(l, *p);
	put(l, '"');
	return true;
}

// Appends arg so that the C runtime's argument parsing gives it back as
// one argument, exactly: in quotes when it is empty or has a blank or a
// quote, with a backslash before each quote, and the backslashes in front
// of a quote or of the closing one doubled.  No other character is special
// to it; the command processor, which is, does not see this line.
static void put_arg(command_line &l, const char *arg)
{
	put(l, ' ');
	if (*arg && !std::strpbrk(arg, " \t\n\v\"")) {
		for (const char *p = arg; *p; p++)
			put(l, *p);
		return;
	}
	put(l, '"');
	for (const char *p = arg;; p++) {
		std::size_t backslashes = 0;
		while (*p == '\\') {
			backslashes++;
			p++;
		}
		if (*p == '\0') {
			put(l, '\\', 2 * backslashes);
			break;
		}
		put(l, '\\', *p == '"' ? 2 * backslashes + 1 : backslashes);
		put(l, *p);
	}
	put(l, '"');
}

// The command line for program and the arguments after argv[0], in UTF-16,
// to free; nullptr, with *why set, when it cannot be made.
static wchar_t *make_command_line(const char *program, const char *const argv[],
                                  const char **why)
{
	static command_line l;

	l.n = 0;
	l.text[0] = '\0';
	l.too_long = false;
	if (!put_program(l, program)) {
		*why = reason(ERROR_INVALID_NAME);
		return nullptr;
	}
	for (int i = 1; argv[i]; i++)
		put_arg(l, argv[i]);
	wchar_t *w = l.too_long ? nullptr : wide(l.text);
	if (!w)
		*why = reason(l.too_long ? ERROR_FILENAME_EXCED_RANGE : ERROR_NO_UNICODE_TRANSLATION);
	else if (std::wcslen(w) > 32767) {
		std::free(w);
		w = nullptr;
		*why = reason(ERROR_FILENAME_EXCED_RANGE);
	}
	return w;
}

// A job that reports to a completion port of its own.  A process in it may
// still leave it where it asks to, as a program that starts a lasting
// service of its own does.  Gives false when there is none.
static bool make_job()
{
	JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
	JOBOBJECT_ASSOCIATE_COMPLETION_PORT assoc = {};

	if (!(job = CreateJobObjectW(nullptr, nullptr)))
		return false;
	limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
	job_port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
	assoc.CompletionKey = job;
	assoc.CompletionPort = job_port;
	if (job_port &&
	    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
	    SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation,
	                            &assoc, sizeof assoc))
		return true;
	if (job_port)
		CloseHandle(job_port);
	CloseHandle(job);
	job = job_port = nullptr;
	return false;
}

// The variable in which a first instance hands its second one the value
// of the handle to report the start on; the first instance reads the
// report from its other end.
static const wchar_t report_variable[] = L"NUMWERK_IMGSHOW_REPORT";

// In a second instance, the write end of the pipe that the first one
// reads the start's report from; else nullptr.
static HANDLE report, report_from;
static bool second_instance;

// Takes the report handle out of the environment, once.  The variable and
// the handle are for us alone: before the viewer starts, the one leaves
// the environment and the other stops being inheritable, else the viewer
// would keep the first instance waiting as long as it runs.
static void take_report()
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

// Started suspended and put in the job before it runs, so that nothing it
// starts can be outside.  Where no job can be had, the viewer alone is
// waited for.
bool start_viewer(const char *program, const char *const argv[], const char **why,
                  bool *not_found)
{
	STARTUPINFOW si = {};
	PROCESS_INFORMATION pi;

	take_report();
	*not_found = false;
	wchar_t *cmd = make_command_line(program, argv, why);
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
	if (make_job() && !AssignProcessToJobObject(job, pi.hProcess)) {
		CloseHandle(job_port);
		CloseHandle(job);
		job = job_port = nullptr;
	}
	ResumeThread(pi.hThread);
	CloseHandle(pi.hThread);
	viewer = pi.hProcess;
	return true;
}

// The job holds whatever the viewer starts.
void adopt_descendants()
{
}

// Waits until the job's last process has ended.  Its reports may be lost,
// so the count of its processes is looked at again each second.
static void wait_job()
{
	JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info;
	DWORD message;
	ULONG_PTR key;
	LPOVERLAPPED overlapped;

	while (QueryInformationJobObject(job, JobObjectBasicAccountingInformation,
	                                 &info, sizeof info, nullptr) &&
	       info.ActiveProcesses > 0)
		GetQueuedCompletionStatus(job_port, &message, &key, &overlapped, 1000);
}

void wait_unwatched()
{
	if (job)
		wait_job();
	WaitForSingleObject(viewer, INFINITE);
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

void end_as_asked()
{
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

// A console shows UTF-16 as it is; a file or pipe gets the UTF-8 itself.
void print_error(const char *message)
{
	HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
	DWORD mode, written;
	wchar_t *w;

	if (GetConsoleMode(err, &mode) && (w = wide(message))) {
		WriteConsoleW(err, w, static_cast<DWORD>(std::wcslen(w)), &written, nullptr);
		WriteConsoleW(err, L"\r\n", 2, &written, nullptr);
		std::free(w);
		return;
	}
	std::fprintf(stderr, "%s\n", message);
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
parting go_apart()
{
	return parting::stayed;
}

// Reads from h until its end, or until buf is full.  Gives how much.
static std::size_t read_all(HANDLE h, char *buf, std::size_t size)
{
	std::size_t n = 0;
	DWORD got;

	while (n < size && ReadFile(h, buf + n, static_cast<DWORD>(size - n), &got, nullptr) &&
	       got > 0)
		n += got;
	return n;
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

// There is no fork: the second instance is this program's own file run
// with file as its only argument, which is the showing form.  It tells
// how its start went through a pipe, whose end read_report reads to; once
// it has told, it and its viewer hold nothing of ours.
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
	wchar_t *cmd = make_command_line(self8, argv, why);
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
	std::size_t got = read_all(report_from, data, n);

	CloseHandle(report_from);
	return got;
}

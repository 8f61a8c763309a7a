/* SPDX-License-Identifier: ISC */
/* Stands in for an image viewer on Windows.  Into the folder
   %FAKE_VIEWER_RECORD% it writes: argv, its argument vector as the C
   runtime parsed it, in UTF-8, each element followed by a NUL; at-start and
   at-end, "1" or "0" for whether its last argument named an existing file
   when it started and when it was about to end; env, its environment's
   variables, in UTF-8, each followed by a NUL.

   %FAKE_VIEWER_MODE% says what it does:
     read (or unset)  reads the file at once, as a viewer loads a picture,
                      then sleeps %FAKE_VIEWER_SECONDS% (default 0) and ends
                      with 0;
     end              ends with %FAKE_VIEWER_STATUS% (C's notation) without
                      opening it;
     replace          reads it, then renames a new file with "new" in it
                      over it, and ends with 0;
     recreate         reads it, deletes it, makes a new one with "new" in
                      it, and ends with 0;
     read-only        reads it, gives it the read-only attribute, and ends
                      with 0;
     save             reads it, writes "edited" into it, as a viewer saves
                      an edit, and ends with 0;
     save-keeping-time
                      does the same, then puts the file's last-write time
                      back as it was (as exiftool -P does), and ends with 0;
     spawn            starts a helper of its own and ends with 0 at once,
                      not waiting for it; the helper sleeps as long, then
                      writes helper-at-end as above and ends. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

static void record(const wchar_t *name, const char *data, size_t n)
{
	wchar_t path[4096], tmp[4096];
	const wchar_t *dir = _wgetenv(L"FAKE_VIEWER_RECORD");
	FILE *f;

	if (!dir)
		exit(2);
	swprintf(path, 4096, L"%ls\\%ls", dir, name);
	swprintf(tmp, 4096, L"%ls\\.%ls", dir, name);
	/* Renamed into place, so that a reader never sees half a record. */
	if (!(f = _wfopen(tmp, L"wb")) || fwrite(data, 1, n, f) != n || fclose(f) != 0 ||
	    !MoveFileExW(tmp, path, MOVEFILE_REPLACE_EXISTING))
		exit(2);
}

static void record_exists(const wchar_t *name, const wchar_t *file)
{
	record(name, GetFileAttributesW(file) != INVALID_FILE_ATTRIBUTES ? "1" : "0", 1);
}

static void record_argv(int argc, wchar_t **argv)
{
	static char buf[1 << 16];
	size_t n = 0;

	for (int i = 0; i < argc; i++) {
		int len = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, buf + n,
		                              (int)(sizeof buf - n), NULL, NULL);
		if (len == 0)
			exit(2);
		n += (size_t)len;
	}
	record(L"argv", buf, n);
}

static void read_file(const wchar_t *file)
{
	char buf[4096];
	FILE *f = _wfopen(file, L"rb");

	if (!f)
		exit(4);
	while (fread(buf, 1, sizeof buf, f) > 0)
		;
	fclose(f);
}

static void record_env(void)
{
	static char buf[1 << 16];
	size_t n = 0;
	wchar_t *env = GetEnvironmentStringsW();

	for (const wchar_t *v = env; *v; v += wcslen(v) + 1) {
		int len = WideCharToMultiByte(CP_UTF8, 0, v, -1, buf + n,
		                              (int)(sizeof buf - n), NULL, NULL);
		if (len == 0)
			exit(2);
		n += (size_t)len;
	}
	FreeEnvironmentStringsW(env);
	record(L"env", buf, n);
}

/* A file with "new" in it at name. */
static void make_new(const wchar_t *name)
{
	FILE *f = _wfopen(name, L"wb");

	if (!f || fputs("new", f) == EOF || fclose(f) != 0)
		exit(6);
}

/* Into the file itself, which stays the same file. */
static void write_edit(const wchar_t *file)
{
	FILE *f = _wfopen(file, L"wb");

	if (!f || fputs("edited", f) == EOF || fclose(f) != 0)
		exit(6);
}

static FILETIME last_write(HANDLE h)
{
	FILETIME t;

	if (h == INVALID_HANDLE_VALUE || !GetFileTime(h, NULL, NULL, &t))
		exit(6);
	return t;
}

static void write_edit_keeping_time(const wchar_t *file)
{
	HANDLE h = CreateFileW(file, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
	                       FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
	FILETIME t = last_write(h);

	write_edit(file);
	if (!SetFileTime(h, NULL, NULL, &t) || !CloseHandle(h))
		exit(6);
}

/* What someone else does to the name, or to the file, while the viewer
   shows it. */
static void meddle(const wchar_t *mode, const wchar_t *file)
{
	wchar_t tmp[4096];

	if (wcscmp(mode, L"replace") == 0) {
		swprintf(tmp, 4096, L"%ls.new", file);
		make_new(tmp);
		if (!MoveFileExW(tmp, file, MOVEFILE_REPLACE_EXISTING))
			exit(6);
	} else if (wcscmp(mode, L"recreate") == 0) {
		if (!DeleteFileW(file))
			exit(6);
		make_new(file);
	} else if (wcscmp(mode, L"read-only") == 0) {
		if (!SetFileAttributesW(file, FILE_ATTRIBUTE_READONLY))
			exit(6);
	} else if (wcscmp(mode, L"save") == 0) {
		write_edit(file);
	} else if (wcscmp(mode, L"save-keeping-time") == 0) {
		write_edit_keeping_time(file);
	}
}

/* The helper finds the file in the environment, which it inherits. */
static void spawn_helper(const wchar_t *file)
{
	static wchar_t self[32768], cmd[32768 + 2];
	STARTUPINFOW si = {0};
	PROCESS_INFORMATION pi;

	si.cb = sizeof si;
	if (!GetModuleFileNameW(NULL, self, 32768) ||
	    !SetEnvironmentVariableW(L"FAKE_VIEWER_MODE", L"helper") ||
	    !SetEnvironmentVariableW(L"FAKE_VIEWER_FILE", file))
		exit(5);
	swprintf(cmd, 32768 + 2, L"\"%ls\"", self);
	if (!CreateProcessW(self, cmd, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
		exit(5);
	CloseHandle(pi.hThread);
	CloseHandle(pi.hProcess);
}

int wmain(int argc, wchar_t **argv)
{
	const wchar_t *s = _wgetenv(L"FAKE_VIEWER_SECONDS");
	const wchar_t *mode = _wgetenv(L"FAKE_VIEWER_MODE");
	DWORD ms = s ? (DWORD)(_wtof(s) * 1000) : 0;
	const wchar_t *file = argv[argc - 1];

	if (!mode)
		mode = L"read";
	if (wcscmp(mode, L"helper") == 0) {
		Sleep(ms);
		record_exists(L"helper-at-end", _wgetenv(L"FAKE_VIEWER_FILE"));
		return 0;
	}
	record_exists(L"at-start", file);
	record_env();
	record_argv(argc, argv);
	if (wcscmp(mode, L"end") == 0)
		ExitProcess(wcstoul(_wgetenv(L"FAKE_VIEWER_STATUS"), NULL, 0));
	if (wcscmp(mode, L"spawn") == 0) {
		spawn_helper(file);
		return 0;
	}
	read_file(file);
	meddle(mode, file);
	Sleep(ms);
	record_exists(L"at-end", file);
	return 0;
}

// SPDX-License-Identifier: ISC
#include "win32.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "quote.h"

wchar_t *wide(const char *s)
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

char *utf8(const wchar_t *w)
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

const char *reason(DWORD err)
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

// The system takes at most 32767 characters, each at most three bytes of
// UTF-8 (four for two of a surrogate pair).
wchar_t *wide_command_line(const char *program, const char *const argv[],
                           const char **why)
{
	static char line[3 * 32768];

	switch (quote_command_line(program, argv, line, sizeof line)) {
	case quoting::done:
		break;
	case quoting::too_long:
		*why = reason(ERROR_FILENAME_EXCED_RANGE);
		return nullptr;
	case quoting::quote_in_program:
		*why = reason(ERROR_INVALID_NAME);
		return nullptr;
	}
	wchar_t *w = wide(line);
	if (!w)
		*why = reason(ERROR_NO_UNICODE_TRANSLATION);
	else if (std::wcslen(w) > 32767) {
		std::free(w);
		w = nullptr;
		*why = reason(ERROR_FILENAME_EXCED_RANGE);
	}
	return w;
}

// SPDX-License-Identifier: ISC
#include "proc_parse.h"

#include <cstring>

namespace {

// PF_KTHREAD, as the kernel's flags of a task have it.
constexpr unsigned long long pf_kthread = 0x00200000;

// Reads the digits at p in base 10 or 16; gives false when there are none.
bool number(const char *&p, int base, unsigned long long *out)
{
	unsigned long long n = 0;
	const char *start = p;

	for (;; p++) {
		int d;
		if (*p >= '0' && *p <= '9')
			d = *p - '0';
		else if (base == 16 && *p >= 'a' && *p <= 'f')
			d = *p - 'a' + 10;
		else if (base == 16 && *p >= 'A' && *p <= 'F')
			d = *p - 'A' + 10;
		else
			break;
		n = n * static_cast<unsigned>(base) + static_cast<unsigned>(d);
	}
	*out = n;
	return p != start;
}

// The value of the field named key ("ino:") in a line of blank-separated
// fields, or nullptr.
const char *field(const char *line, const char *key)
{
	std::size_t n = std::strlen(key);

	for (const char *p = line; (p = std::strstr(p, key)); p += n)
		if (p == line || p[-1] == ' ' || p[-1] == '\t')
			return p + n;
	return nullptr;
}

} // namespace

bool parse_stat(const char *text, proc_stat *out)
{
	const char *open = std::strchr(text, '(');
	const char *close = std::strrchr(text, ')');
	const char *p = text;
	unsigned long long n;

	if (!open || !close || close < open || !number(p, 10, &n))
		return false;
	out->pid = static_cast<long>(n);
	std::size_t len = static_cast<std::size_t>(close - open - 1);
	if (len >= sizeof out->comm)
		len = sizeof out->comm - 1;
	std::memcpy(out->comm, open + 1, len);
	out->comm[len] = '\0';
	// Fields from STATE on, 3 being the first: PPID is 4, SESSION 6,
	// FLAGS 9, STARTTIME 22.
	p = close + 1;
	for (int field = 3; field <= 22; field++) {
		while (*p == ' ')
			p++;
		if (!*p)
			return false;
		if (field == 3)
			out->state = *p;
		if (field == 4 || field == 6 || field == 9 || field == 22) {
			if (!number(p, 10, &n))
				return false;
			if (field == 4)
				out->ppid = static_cast<long>(n);
			else if (field == 6)
				out->session = static_cast<long>(n);
			else if (field == 9)
				out->kernel = (n & pf_kthread) != 0;
			else
				out->starttime = n;
		}
		while (*p && *p != ' ')
			p++;
	}
	return true;
}

bool parse_watch(const char *line, watch_key *out)
{
	const char *ino = field(line, "ino:"), *sdev = field(line, "sdev:");
	const char *handle = field(line, "f_handle:");

	if (std::strncmp(line, "inotify ", 8) != 0 || !ino || !sdev)
		return false;
	if (!number(ino, 16, &out->ino) || !number(sdev, 16, &out->sdev))
		return false;
	std::size_t n = handle ? std::strcspn(handle, " \t\n") : 0;
	if (n >= sizeof out->handle)
		n = 0; // longer than any handle the kernel gives: compared without it
	std::memcpy(out->handle, handle ? handle : "", n);
	out->handle[n] = '\0';
	return true;
}

bool same_object(const watch_key &a, const watch_key &b)
{
	return a.ino == b.ino && a.sdev == b.sdev &&
	       (!a.handle[0] || !b.handle[0] || std::strcmp(a.handle, b.handle) == 0);
}

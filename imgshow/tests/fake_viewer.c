/* SPDX-License-Identifier: ISC */
/* Stands in for an image viewer.  Into the folder $FAKE_VIEWER_RECORD it
   writes: argv, its argument vector exactly (each element followed by a
   NUL); at-start and at-end, "1" or "0" for whether its last argument named
   an existing file when it started and when it was about to end; sid, its
   session.  In between it sleeps $FAKE_VIEWER_SECONDS (default 0). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void record(const char *name, const char *data, size_t n)
{
	char path[4096], tmp[4096];
	const char *dir = getenv("FAKE_VIEWER_RECORD");
	FILE *f;

	if (!dir)
		exit(2);
	snprintf(path, sizeof path, "%s/%s", dir, name);
	snprintf(tmp, sizeof tmp, "%s/.%s", dir, name);
	/* Renamed into place, so that a reader never sees half a record. */
	if (!(f = fopen(tmp, "wb")) || fwrite(data, 1, n, f) != n || fclose(f) != 0 ||
	    rename(tmp, path) != 0)
		exit(2);
}

static void record_exists(const char *name, const char *file)
{
	record(name, access(file, F_OK) == 0 ? "1" : "0", 1);
}

int main(int argc, char **argv)
{
	static char buf[1 << 16];
	size_t n = 0;
	const char *s = getenv("FAKE_VIEWER_SECONDS");
	double secs = s ? atof(s) : 0;
	struct timespec ts = {(time_t)secs, (long)((secs - (time_t)secs) * 1e9)};
	const char *file = argv[argc - 1];

	record_exists("at-start", file);
	for (int i = 0; i < argc; i++) {
		size_t len = strlen(argv[i]) + 1;
		if (n + len > sizeof buf)
			exit(2);
		memcpy(buf + n, argv[i], len);
		n += len;
	}
	record("argv", buf, n);
	n = (size_t)snprintf(buf, sizeof buf, "%ld", (long)getsid(0));
	record("sid", buf, n);

	nanosleep(&ts, NULL);
	record_exists("at-end", file);
	return 0;
}

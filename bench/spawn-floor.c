/* SPDX-License-Identifier: ISC */
/* The least a detaching launcher can hold its caller: one posix_spawn of
   the program given, then exit. */
#include <spawn.h>
#include <sys/types.h>

extern char **environ;

int main(int argc, char **argv)
{
	pid_t pid;

	if (argc < 2)
		return 2;
	return posix_spawn(&pid, argv[1], NULL, NULL, argv + 1, environ) != 0;
}

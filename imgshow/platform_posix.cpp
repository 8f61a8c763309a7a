// SPDX-License-Identifier: ISC
#include "platform.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

const char *read_env(const char *name)
{
	return std::getenv(name);
}

// posix_spawn's argv is char *const[] for C's sake; it does not write it.
static char *const *argv_of(const char *const argv[])
{
	return const_cast<char *const *>(argv);
}

int start_program(int mode, const char *program, const char *const argv[])
{
	pid_t pid;

	if (mode != start_child)
		return -1;
	if (posix_spawnp(&pid, program, nullptr, nullptr, argv_of(argv), environ) != 0)
		return -1;
	return 0;
}

int wait_child()
{
	pid_t pid;

	while ((pid = wait(nullptr)) == -1 && errno == EINTR)
		;
	return pid == -1 ? -1 : 0;
}

void delete_file(const char *name)
{
	// unlink, not remove: a name that has become a directory is not ours.
	unlink(name);
}

// In a session of its own and with nothing of the caller's open, the second
// instance neither holds the caller's pipes open nor gets its terminal's
// signals.  It runs our own program file, not whatever PATH finds.
int start_second_instance(const char *file)
{
	const char *const argv[] = {"imgshow", file, nullptr};
	posix_spawn_file_actions_t actions;
	posix_spawnattr_t attr;
	pid_t pid;
	int err;

	if (posix_spawn_file_actions_init(&actions) != 0)
		return -1;
	if (posix_spawnattr_init(&attr) != 0) {
		posix_spawn_file_actions_destroy(&actions);
		return -1;
	}
	err = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	if (!err)
		err = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	if (!err)
		err = posix_spawn_file_actions_adddup2(&actions, 1, 2);
	if (!err)
		err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
	if (!err)
		err = posix_spawn(&pid, "/proc/self/exe", &actions, &attr, argv_of(argv), environ);
	posix_spawnattr_destroy(&attr);
	posix_spawn_file_actions_destroy(&actions);
	return err ? -1 : 0;
}

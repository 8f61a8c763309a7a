// SPDX-License-Identifier: ISC
// The viewer: its start, the reaping of what belongs to the viewing, and
// how it ended.
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "compat.h"
#include "config.h"
#include "posix.h"

const char *read_env(const char *name)
{
	return std::getenv(name);
}

// The end that the terminal's interrupt or quit key gives a program, or
// that it gives itself on the key: 128 + SIGINT, as shells do.
static bool by_key(int status)
{
	if (WIFSIGNALED(status))
		return WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGQUIT;
	return WIFEXITED(status) &&
	       (WEXITSTATUS(status) == 128 + SIGINT || WEXITSTATUS(status) == 128 + SIGQUIT);
}

// Whether the key has come, or is about to be handled: the terminal sends
// it to the viewer and to us at once, and the viewer's end may be taken
// first.
static bool key_came()
{
	sigset_t pending;

	if (key_signal)
		return true;
	sigpending(&pending);
	return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGQUIT) == 1;
}

// Set once, before viewing_ended, and read only after it: the time of the
// end as this handler saw it, while a look may keep the rest of us busy.
static long long ended_at;

// Reaps what has ended and notes the viewing's end: once the viewer has
// ended and nothing else that belongs to the viewing is left.  The
// viewer's status is its pid's first reap: a subreaper reaps orphans of
// every age, and one of them may have got the freed pid.  The byte on
// ended_pipe stands, for a watch of that pipe, after every open of the
// file that came while the viewing ran.  Runs in the SIGCHLD handler, or
// with the signals taken blocked.
void note_ends()
{
	int status;
	pid_t pid;

	while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
		if (pid == viewer_pid && !viewer_reaped) {
			viewer_status = status;
			viewer_reaped = 1;
		}
		if (!viewing_ended && by_key(status) && key_came())
			ended_by_key = 1;
	}
	if (!viewer_reaped || viewing_ended || (pid == 0 && viewing_child_left()))
		return;
	ended_at = now_ms();
	viewing_ended = 1;
	(void)!write(ended_pipe[1], "", 1);
}

// Reads up to n bytes, until end of file.  Gives how many it read.
std::size_t read_all(int fd, void *data, std::size_t n)
{
	char *p = static_cast<char *>(data);
	std::size_t got = 0;

	while (got < n) {
		ssize_t r = read(fd, p + got, n - got);
		if (r == -1 && errno == EINTR)
			continue;
		if (r <= 0)
			break;
		got += static_cast<std::size_t>(r);
	}
	return got;
}

// As execvp, but for an empty PATH, which execvp takes for the current
// folder: a picture's folder may hold a program named like the viewer.
// Then the system's default path is searched.
static void exec_viewer(const char *program, const char *const argv[])
{
	const char *path = std::getenv("PATH");
	char dirs[1024], full[4096];
	bool denied = false;

	// execvp's argv is char *const[] for C's sake; it does not write it.
	auto args = const_cast<char *const *>(argv);
	if (!path || *path || std::strchr(program, '/')) {
		execvp(program, args);
		return;
	}
	std::size_t n = confstr(_CS_PATH, dirs, sizeof dirs);
	if (n == 0 || n > sizeof dirs)
		std::strcpy(dirs, "/bin:/usr/bin");
	for (char *dir = dirs, *end; dir; dir = end ? end + 1 : nullptr) {
		end = std::strchr(dir, ':');
		if (end)
			*end = '\0';
		if (!*dir)
			continue;
		std::snprintf(full, sizeof full, "%s/%s", dir, program);
		execv(full, args);
		if (errno == EACCES)
			denied = true;
		else if (errno != ENOENT && errno != ENOTDIR)
			return;
	}
	errno = denied ? EACCES : ENOENT;
}

// fork and exec rather than posix_spawn: the exec's own error comes back
// through a pipe that the exec closes, also under an emulator, which runs
// posix_spawn's child apart from us and could not tell.  The signals wait
// until the viewer's pid is known to their handlers.
bool start_viewer(const char *program, const char *const argv[], const char **why,
                  bool *not_found)
{
	int fds[2], err = 0;
	sigset_t set = taken_set();
	pid_t pid;

	*not_found = false;
	if (!make_notice_pipes(why))
		return false;
	if (pipe_cloexec(fds, 0) == -1) {
		*why = std::strerror(errno);
		return false;
	}
	sigprocmask(SIG_BLOCK, &set, nullptr);
	if ((pid = fork()) == -1) {
		*why = std::strerror(errno);
		unblock_taken(false);
		close(fds[0]);
		close(fds[1]);
		return false;
	}
	if (pid == 0) {
		restore_signals();
		exec_viewer(program, argv);
		err = errno;
		// Four bytes into an empty pipe: written at once, or not at all.
		(void)!write(fds[1], &err, sizeof err);
		_exit(127);
	}
	close(fds[1]);
	bool failed = read_all(fds[0], &err, sizeof err) == sizeof err;
	close(fds[0]);
	if (failed) {
		while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR)
			;
		*why = std::strerror(err);
		*not_found = err == ENOENT;
		unblock_taken(false);
		return false;
	}
	viewer_pid = pid;
	if (end_signal)
		kill(pid, end_signal);
	unblock_taken(true);
	return true;
}

// With every signal taken blocked: a request to end must not be passed to
// the viewer's pid between its reap and the note of it.
void recheck_viewing()
{
	sigset_t set = taken_set(), old;

	sigprocmask(SIG_BLOCK, &set, &old);
	note_ends();
	sigprocmask(SIG_SETMASK, &old, nullptr);
}

void wait_unwatched()
{
	struct pollfd p[2] = {{ended_pipe[0], POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
	long long next = now_ms() + recheck_ms;

	while (!viewing_ended) {
		long long left = next - now_ms();
		if (left <= 0 || poll(p, 2, static_cast<int>(left)) == 0) {
			recheck_viewing();
			next = now_ms() + recheck_ms;
		}
		drain(signal_pipe[0]);
	}
}

bool rest(int ms)
{
	struct pollfd p = {signal_pipe[0], POLLIN, 0};
	long long end = now_ms() + ms;

	for (long long left = ms; left > 0; left = end - now_ms()) {
		int n = poll(&p, 1, static_cast<int>(left));
		if (n == 1) {
			drain(signal_pipe[0]);
			return false;
		}
		if (n == -1 && errno != EINTR)
			return true;
	}
	return true;
}

long long now_ms()
{
	struct timespec t;

	clock_gettime(CLOCK_MONOTONIC, &t);
	return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

long long viewing_end_ms()
{
	return ended_at;
}

raw_end viewer_end()
{
	raw_end e = {};
	int status = viewer_status;

	if (!viewer_reaped) {
		e.how = raw_end::unknown;
	} else if (WIFEXITED(status)) {
		e.how = raw_end::exited;
		e.code = static_cast<unsigned long>(WEXITSTATUS(status));
	} else {
		int sig = WTERMSIG(status);
		e.how = raw_end::signalled;
		e.code = static_cast<unsigned long>(sig);
		e.signal_name = strsignal(sig);
	}
	// 128 + the signal is how a shell, and viewers that follow it (feh),
	// tell that the key ended them.
	e.by_key = viewer_reaped && by_key(status);
	return e;
}

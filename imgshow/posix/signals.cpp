// SPDX-License-Identifier: ISC
// The signals a waiting launcher takes, their handlers, and the pipes
// on which the handlers give notice.
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "compat.h"
#include "config.h"
#include "posix.h"

int ended_pipe[2] = {-1, -1}, signal_pipe[2] = {-1, -1};

// The signals a waiting launcher takes, and how its caller gave them, for
// the programs it starts.
static const int taken[] = {SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP};
static struct sigaction caller_action[std::size(taken)];
static sigset_t caller_mask;
static bool signals_taken;

// Written by the signal handlers, read with them blocked or as a whole.
static_assert(sizeof(sig_atomic_t) >= sizeof(pid_t) && sizeof(sig_atomic_t) >= sizeof(int),
              "a pid and a wait status fit in a sig_atomic_t");
volatile sig_atomic_t viewer_pid = -1, viewer_status;
volatile sig_atomic_t viewer_reaped, viewing_ended;
volatile sig_atomic_t end_signal, key_signal, signals_counted;

// Whether the key is the viewing's: it came while the viewing ran, and
// whether something of it died of the key, or ended as if it had.
volatile sig_atomic_t key_in_viewing, ended_by_key;

// How the caller gave SIGPIPE, where a second instance ignores it.
static struct sigaction caller_sigpipe;
static bool sigpipe_ignored;

static const char *pipes_failure;

bool make_notice_pipes(const char **why)
{
	for (int *fds : {ended_pipe, signal_pipe}) {
		if (fds[0] != -1)
			continue;
		if (pipe_cloexec(fds, O_NONBLOCK) == -1) {
			*why = pipes_failure = std::strerror(errno);
			return false;
		}
		keep_fd(fds[0]);
		keep_fd(fds[1]);
	}
	return true;
}

bool notice_pipes(const char **why)
{
	if (ended_pipe[0] != -1 && signal_pipe[0] != -1)
		return true;
	*why = pipes_failure ? pipes_failure : "no signals taken";
	return false;
}

void drain(int fd)
{
	char buf[64];

	while (read(fd, buf, sizeof buf) > 0)
		;
}

static void on_child(int)
{
	int saved = errno;

	note_ends();
	errno = saved;
}

// The keys are the viewer's: the terminal sends them to it as well.  A
// request to end is passed on to the viewing, whose end then decides.
static void on_signal(int sig)
{
	int saved = errno;

	if (sig == SIGTERM || sig == SIGHUP) {
		end_signal = sig;
		if (viewer_pid > 0 && !viewer_reaped)
			kill(viewer_pid, sig);
		else if (viewer_pid > 0)
			signal_viewing_children(sig);
	} else {
		key_signal = sig;
		if (!viewing_ended)
			key_in_viewing = 1;
	}
	signals_counted = signals_counted + 1;
	(void)!write(signal_pipe[1], "", 1);
	errno = saved;
}

sigset_t taken_set()
{
	sigset_t set;

	sigemptyset(&set);
	for (int sig : taken)
		sigaddset(&set, sig);
	return set;
}

// The caller's mask without the signals we take; with SIGCHLD still
// blocked until the viewer's pid is known, so that no other child's end
// is taken for the viewing's.
void unblock_taken(bool children_too)
{
	sigset_t mask = caller_mask;

	for (int sig : taken)
		sigdelset(&mask, sig);
	if (!children_too)
		sigaddset(&mask, SIGCHLD);
	sigprocmask(SIG_SETMASK, &mask, nullptr);
}

void take_signals()
{
	sigset_t set = taken_set();
	const char *why;

	// Where they cannot be made, the start of the viewer says why.
	make_notice_pipes(&why);

	sigprocmask(SIG_BLOCK, &set, &caller_mask);
	for (std::size_t i = 0; i < std::size(taken); i++) {
		struct sigaction sa = {};
		sigaction(taken[i], nullptr, &caller_action[i]);
		// What the caller ignores stays ignored, but for SIGCHLD: ignored,
		// it would have the kernel reap the viewer unseen.
		if (taken[i] != SIGCHLD && caller_action[i].sa_handler == SIG_IGN)
			continue;
		// A request to end cuts short a write that waits for a reader.
		sa.sa_handler = taken[i] == SIGCHLD ? on_child : on_signal;
		sa.sa_flags = taken[i] == SIGCHLD ? SA_RESTART | SA_NOCLDSTOP : 0;
		sa.sa_mask = set;
		sigaction(taken[i], &sa, nullptr);
	}
	signals_taken = true;
	unblock_taken(false);
}

void restore_signals()
{
	if (sigpipe_ignored)
		sigaction(SIGPIPE, &caller_sigpipe, nullptr);
	if (!signals_taken)
		return;
	for (std::size_t i = 0; i < std::size(taken); i++)
		sigaction(taken[i], &caller_action[i], nullptr);
	sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
}

// For a process that writes to a peer that may be gone; the programs it
// starts get the caller's handling back.
void ignore_sigpipe()
{
	struct sigaction sa = {};

	if (sigpipe_ignored)
		return;
	sa.sa_handler = SIG_IGN;
	sigaction(SIGPIPE, &sa, &caller_sigpipe);
	sigpipe_ignored = true;
}

unsigned signal_count()
{
	return static_cast<unsigned>(signals_counted);
}

bool asked_to_end()
{
	return end_signal != 0;
}

const char *end_request()
{
	return end_signal ? strsignal(end_signal) : nullptr;
}

// The key is ours when it came once the viewing had ended; while it ran,
// the viewing's, as the shells have it: the caller stops only when the
// viewing ended by it.  A core dump of ours on the quit key would be of
// no use to anyone, also to a helper that core_pattern pipes to, which
// RLIMIT_CORE does not stop.
void end_as_asked()
{
	int sig = end_signal;
	sigset_t set;

	if (!sig && key_signal && (!key_in_viewing || ended_by_key))
		sig = key_signal;
	if (!sig)
		return;
	if (sig == SIGQUIT) {
		struct rlimit none = {0, 0};
		setrlimit(RLIMIT_CORE, &none);
#ifdef __linux__
		prctl(PR_SET_DUMPABLE, 0);
#endif
	}
	signal(sig, SIG_DFL);
	sigemptyset(&set);
	sigaddset(&set, sig);
	sigprocmask(SIG_UNBLOCK, &set, nullptr);
	raise(sig);
}

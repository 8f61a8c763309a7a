// SPDX-License-Identifier: ISC
#ifndef POSIX_H
#define POSIX_H

#include <csignal>
#include <cstddef>

// What the files of the POSIX layer share among them and with the watch
// (watch_inotify.cpp) and the reaper (reap_*.cpp).

// The signal handlers' pipes, non-blocking and close-on-exec: one byte on
// ended_pipe once the viewing has ended, one on signal_pipe for each
// signal that concerns a waiting launcher.  Made once, as the signals are
// taken (take_signals); gives false, with *why set, when they cannot be.
// notice_pipes: whether they are there, for a watch that needs them.
extern int ended_pipe[2], signal_pipe[2];
bool make_notice_pipes(const char **why);
bool notice_pipes(const char **why);

// Reads all that has come on fd, a non-blocking pipe.
void drain(int fd);

// Takes note of a descriptor of ours that the process apart from the
// caller (go_apart) goes on with.
void keep_fd(int fd);

// Whether a child of this process (the viewer's end aside) still belongs
// to the viewing; called when it has children, in the SIGCHLD handler
// among others, so async-signal-safe.
bool viewing_child_left();

// Writes the folder that holds name into out (size bytes): what comes
// before its last slash, "/" or ".".  Gives false when it does not fit.
bool folder_of(const char *name, char *out, std::size_t size);

// Sends sig to the children that belong to the viewing; async-signal-safe.
void signal_viewing_children(int sig);

// Written by the signal handlers, read with them blocked or as a whole
// (signals.cpp): the viewer's pid and its status, once reaped; whether the
// viewing has ended; the request to end and the key that came, and how
// many signals; whether the key came while the viewing ran, and whether
// something of the viewing died of it.
extern volatile sig_atomic_t viewer_pid, viewer_status, viewer_reaped, viewing_ended;
extern volatile sig_atomic_t end_signal, key_signal, signals_counted;
extern volatile sig_atomic_t key_in_viewing, ended_by_key;

// The signals taken; the caller's mask without them, SIGCHLD still blocked
// unless children_too; the caller's handling back, for a program we start;
// SIGPIPE ignored, but for the programs we start.
sigset_t taken_set();
void unblock_taken(bool children_too);
void restore_signals();
void ignore_sigpipe();

// Reaps what has ended and notes the viewing's end (viewer.cpp); in the
// SIGCHLD handler, or with the signals taken blocked.
void note_ends();

// Reads up to n bytes, until end of file.  Gives how many it read.
std::size_t read_all(int fd, void *data, std::size_t n);

#endif

// SPDX-License-Identifier: ISC
#ifndef WATCH_H
#define WATCH_H

// A watch of who opens and closes the file: one back end per system
// (linux/watch_inotify.cpp, fallback/watch_none.cpp), which CMake picks.
// The waits on top of it are wait.cpp's.

// Starts watching name, in place of what this process watched before; a
// process apart from the caller (go_apart) calls it anew, as no watch
// crosses a fork.  Gives false when it cannot be watched; the viewer's
// end then decides alone.  *why is then the reason, or nullptr where the
// system has no watch at all.
bool watch_start(const char *name, const char **why);

// Stops watching: a process that waits a long time holds none of the
// user's few watches, which the programs it waits for need.
void watch_stop();

// What the watch saw.  viewing_ended stands where the system layer noted
// the viewing's end, after every open and close that came before it;
// signalled is a signal that concerns a waiting launcher; failed means
// that nothing more will come (watch_failure says why).
enum class watch_event { opened, closed, viewing_ended, signalled, failed, timed_out };

// The next event, in the order they came; waits up to ms milliseconds
// (-1: no limit) for one.
watch_event watch_next(int ms);

// Why the watch failed, for the user.
const char *watch_failure();

#endif

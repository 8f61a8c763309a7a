// SPDX-License-Identifier: ISC
#ifndef PLATFORM_H
#define PLATFORM_H

#include <cstddef>

// What the launcher needs of the operating system: processes, signals,
// files and the channel between two instances, and nothing of when the
// file may go.  platform_posix.cpp implements it on POSIX systems, with a
// reap_*.cpp for what the system lets a process wait for beyond its own
// children; platform_win32.cpp on Windows.  The watch of who opens the
// file is watch.h.

// Opens the null device on whichever of the standard streams is closed, so
// that no descriptor of ours takes their place.  Gives false when it
// cannot.
bool open_standard_streams();

// The value of an environment variable, or nullptr when it is not set.
const char *read_env(const char *name);

// Takes the signals that concern a waiting launcher: the terminal's
// interrupt and quit keys are the viewer's while it runs, as with
// system(3), and are noted; a request to end (SIGTERM, SIGHUP) is passed
// on to the viewer; children's ends are taken even when the caller
// ignored them, though only once a viewer has started.  Programs started
// afterwards get the handling this process was given.
void take_signals();

// Takes note of the file that name refers to now, so that no other file
// put in its place later passes for it, without opening it for reading
// and without the viewer seeing it.  Gives false, with *why set to the
// reason, when there is no such file or it is not a regular file (a
// symbolic link to one is taken: see name_is_link).
bool pin_file(const char *name, const char **why);

// Whether the name pinned is a symbolic link, which names another's file:
// neither it nor that file is ours to delete.
bool name_is_link();

// What name refers to now: the file pin_file took note of, as it was
// then; that file, but its content or times have changed since (someone
// wrote it); something else (it was removed, or another file put in its
// place); nothing, while the file is still there under another name (it,
// or its folder, was moved away); or not known, with *why set (the folder
// may no longer be searched).
enum class file_state { same, changed, replaced, moved, unknown };
file_state file_now(const char *name, const char **why);

// Deletes name.  Gives false, with *why set to the system's reason, when
// it could not.
bool delete_file(const char *name, const char **why);

// Whether this process may delete name, as far as the permissions of its
// folder tell; false, with *why set, when it may not.  What only the
// deletion itself can tell (a file in use) it does not try.
bool may_delete(const char *name, const char **why);

// Milliseconds from a fixed moment, counted as time passes whatever the
// clock on the wall says.
long long now_ms();

// Where the system lets it, makes this process the one that waits for
// whatever the viewer starts and leaves behind, as well as for the
// viewer.  What of that belongs to the viewing is the system layer's to
// tell (viewing_over).
void adopt_descendants();

// Starts program (a name searched for as the system does, or a path) with
// the null-terminated argv, as the viewer.  Gives true when it was
// started; false when not, with *why set to the system's reason and
// *not_found when no such program was found.
bool start_viewer(const char *program, const char *const argv[], const char **why,
                  bool *not_found);

// Why going apart from the caller (go_apart) could not be done.
const char *apart_failure();

// Waits until the viewer and what belongs to the viewing have ended,
// without a watch of the file.
void wait_unwatched();

// How the viewer ended, as the system tells it.
struct raw_end {
	enum { unknown, exited, signalled } how;
	// The exit status, or the signal.
	unsigned long code;
	// Of the signal, for the user ("Terminated").
	const char *signal_name;
	// The end that the terminal's interrupt or quit key gives a program,
	// or that it gives itself on the key: 128 + SIGINT, as shells do.
	bool by_key;
};
raw_end viewer_end();

// When the viewing ended, in now_ms's count, as the system layer noted it:
// perhaps some time before a busy launcher came to see the end.
long long viewing_end_ms();

// How often, in milliseconds, a wait for the viewing's end looks again at
// what belongs to it.
constexpr int recheck_ms = 1000;

// Looks again at what belongs to the viewing, for a change that no
// child's end tells (a process that left for a session of its own); an
// end found so is noted as a child's end is.
void recheck_viewing();

// Waits ms milliseconds, unless a signal that concerns a waiting launcher
// comes first: then gives false.
bool rest(int ms);

// The signals that concern a waiting launcher (a key, a request to end),
// counted as they come since take_signals.
unsigned signal_count();

// Whether this process was asked to end (SIGTERM, SIGHUP).
bool asked_to_end();

// The request, for the user ("Terminated"), or nullptr when none came.
const char *end_request();

// Ends this process by the signal that asked it to end, else by the
// terminal's key when the viewing ended by it (something of it died of the
// key, or ended as if it had); returns when neither holds.
void end_as_asked();

// Writes one line (no line end) on standard error.  A request to end that
// comes meanwhile cuts it short: nobody may be reading.
void write_line(const char *line);

// Writes message in the system log, where a process with no caller left
// has its say, as a daemon does.
void log_line(const char *message);

// Runs show_form(file) in a second instance of this program apart from the
// caller: in a session of its own, with the standard streams on the null
// device and nothing else of the caller's open.  Gives true once it runs;
// then read_report gives what it reports.  False, with *why set, when it
// could not be started.
bool start_second_instance(const char *file, int (*show_form)(const char *file),
                           const char **why);

// In the first instance, reads the second one's report until its end or
// until n bytes have come.  Gives how many.
std::size_t read_report(char *data, std::size_t n);

// In a second instance: whether the first one waits for a report, and
// sending it, once.  send_report closes the channel after data.
bool report_awaited();
void send_report(const void *data, std::size_t n);

// Whether this process runs apart from its caller: a second instance, or
// what go_apart left.
bool apart_from_caller();

// Goes on in a process apart from the caller, as a second instance runs,
// keeping the file's pin, but no descriptor of the watch: it opens one of
// its own.  Gives caller in the caller's process, none in it when there
// is no going apart here; apart in the new process, which is in a session
// of its own by then.
enum class apart_side { caller, apart, none };
apart_side go_apart();

// The hand-over between the two: the new process calls apart_take_over
// once it is ready (it watches the file, where it is to), which gives
// whether the caller's process saw the file opened before that; the
// caller's process waits in apart_hand_over until then (false: the new
// process ended first, the work is still its own), and tells it opened()
// (nullptr: no).
bool apart_hand_over(bool (*opened)());
bool apart_take_over();

#endif

// SPDX-License-Identifier: ISC
#ifndef RECEIVERS_H
#define RECEIVERS_H

#include "rules.h"

// Who the picture was handed to, from what the looks at its holders
// (holders.h) saw.  The receiver is a program outside the viewing that took
// the picture: it opened the file while the viewing ran or just after, and
// it watches the file or its folder, or runs a program that the viewing
// ran (as the second start of eog, geeqie or firefox hands the file to
// the instance running); or it runs such a program and watches the file
// or its folder (its open may be too short to see); or it began to watch
// the file or its folder once the viewing had started (a viewer that the
// session bus starts).  Where none of these is found, an instance of such
// a program that no other imgshow started may be it (one that reads the
// picture only once its window shows), and so may a watcher of the folder
// on our display when an open came that no look saw whose (an open of a
// millisecond, which a loaded machine lets pass).  Not receivers: a
// bystander, which watched the folder already and took nothing, and one
// that only opened the file, whose close is waited for and no more.  The
// rule itself is rules.h's receiver_of.

// Takes note of file at the start, before the viewer runs (holders.h).
// Gives false where nothing will be known of who holds it.
bool receivers_note(const char *file);

// Once the viewer runs as program: who watches already, and what the
// viewing runs.
void receivers_start(const char *program);

// Tells that the watch saw the file opened, while the viewing ran or
// after: those already known (the folder's watchers, the processes that
// run the viewing's programs) are looked at at once, a cheap look that
// may catch a short open.  Where neither it nor the next look sees who
// has the file open, a watcher of its folder on our display may have
// taken it, unless the viewing read it itself.
void file_opened(bool in_viewing);

// Looks for who took the file: when it was opened, at the viewing's end.
void look_for_receivers();

// Tells that the file may have been opened with no look after it: it was
// not watched, or no longer is.  Until then those seen are all who have it
// open, and a deletion needs no look at every process.
void opens_unseen();

// Why a look failed, so that who holds the file cannot be known: then it is
// kept.  nullptr when none failed, or where nothing can be known at all.
const char *receivers_failure();

// Whether the picture went to a receiver.
bool receiver_known();

// Whether a process outside the viewing that no other imgshow started
// watches the file or its folder: it may be the one the picture went to,
// slow to open it.
bool watcher_known();

// Whether the file is still held: by a process outside the viewing that
// has it open, or, when handed (the picture may have gone to another
// program), by a receiver.  A receiver seen watching the file or its
// folder holds it while it watches or has it open; one never seen so, as
// it shows the picture from memory, for as long as it runs.  Those known
// are looked at first, a cheap look; only once none of them holds the file,
// and opens may have gone unseen, are all processes looked at again.
// Unknown once a look has failed.
enum class holding { free, held, unknown };
holding still_held(bool handed);

#endif

// SPDX-License-Identifier: ISC
#ifndef LAUNCHER_H
#define LAUNCHER_H

// The status of a run that started no viewer, or was called wrongly.
constexpr int not_started = 255;

// Shows file in the viewer that the environment names, else in
// default_viewer with default_option (none when empty), else, when that
// is not found, in the desktop's opener (none when empty).  Waits until
// the viewing has ended, then deletes file if the viewer has shown it
// (decide).  Gives the viewer's status (judge_end), or not_started when
// no viewer started; then file is kept.
int show(const char *file, const char *default_viewer, const char *default_option,
         const char *opener);

// Hands file to a second instance that runs show_form on it; returns as
// soon as that instance has started its viewer, with 0, or with
// not_started after its line when it could not.
int detach(const char *file, int (*show_form)(const char *file));

#endif

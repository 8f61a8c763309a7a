// SPDX-License-Identifier: ISC
#include "default_viewer.h"
#include "launcher.h"
#include "platform.h"

// Shows the file named on the command line, here or in a second instance, with the same defaults
// either way.
static int show_file(const char *file)
{
	return show(file, default_viewer, default_viewer_option, desktop_opener);
}

int main(int argc, char *argv[])
{
	if (!open_standard_streams())
		return not_started;
	switch (argc) {
	case 2:
		return show_file(argv[1]);
	case 3:
		// Any second argument detaches; its text is not looked at.
		return detach(argv[1], show_file);
	default:
		write_line("usage: imgshow file [detach]");
		return not_started;
	}
}

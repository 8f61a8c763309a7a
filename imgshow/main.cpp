// SPDX-License-Identifier: ISC
#include "default_viewer.h"
#include "launcher.h"

static int show_file(const char *file)
{
	return show(file, default_viewer, default_viewer_option);
}

int main(int argc, char *argv[])
{
	switch (argc) {
	case 2:
		return show_file(argv[1]);
	case 3:
		return detach(argv[1], show_file);
	default:
		print_error("usage: imgshow file [detach]");
		return -1;
	}
}

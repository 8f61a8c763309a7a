// SPDX-License-Identifier: ISC
#include "default_viewer.h"
#include "launcher.h"

int main(int argc, char *argv[])
{
	switch (argc) {
	case 2:
		return show(argv[1], default_viewer, default_viewer_option);
	case 3:
		return detach(argv[1]);
	default:
		return -1;
	}
}

# SPDX-License-Identifier: ISC
"""The deb-src entries that scripts/install-deps adds: those that
scripts/deb-src-entries makes of apt's deb entries, here of files of both
forms in a folder of the test's own."""

import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
ENTRIES = os.path.join(SOURCE, "scripts/deb-src-entries")

ONE_LINE = """\
# the archive, one line an entry
deb http://archive.example.org/debian bookworm main contrib
deb [arch=amd64 signed-by=/usr/share/keyrings/example.gpg] http://mirror.example.net/debian bookworm-updates main
deb [ signed-by=/etc/apt/keyrings/a.gpg,/etc/apt/keyrings/b.gpg ] https://apt.example.com/repo stable main # the vendor's
deb-src http://archive.example.org/debian bookworm main contrib
#deb http://commented.example.org/debian bookworm main
   # deb http://indented.example.org/debian bookworm main

deb file:/srv/flat ./
"""

DEB822 = """\
Types: deb
# a comment inside the stanza
URIs: http://archive.example.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://security.example.org/debian-security
Suites: bookworm-security
Components: main non-free-firmware

# has its deb-src already
Types: deb deb-src
URIs: http://both.example.org/debian
Suites: bookworm
Components: main

Enabled: no
Types: deb
URIs: http://disabled.example.org/debian
Suites: bookworm
Components: main

Types: deb-src
URIs: http://source-only.example.org/debian
Suites: bookworm
Components: main
"""

# Field names in any case, and a key written into the field.
DEB822_KEY = """\
types: deb
uris: https://vendor.example.com/apt
suites: stable
components: main
signed-by:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZfakekey
 -----END PGP PUBLIC KEY BLOCK-----
"""

EXPECTED = """\
Types: deb-src
URIs: http://archive.example.org/debian
Suites: bookworm
Components: main contrib

Types: deb-src
URIs: http://mirror.example.net/debian
Suites: bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/example.gpg

Types: deb-src
URIs: https://apt.example.com/repo
Suites: stable
Components: main
Signed-By: /etc/apt/keyrings/a.gpg /etc/apt/keyrings/b.gpg

Types: deb-src
URIs: file:/srv/flat
Suites: ./

Types: deb-src
URIs: http://archive.example.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://security.example.org/debian-security
Suites: bookworm-security
Components: main non-free-firmware

Types: deb-src
URIs: https://vendor.example.com/apt
Suites: stable
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZfakekey
 -----END PGP PUBLIC KEY BLOCK-----
"""


class DebSrcEntries(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name
        os.mkdir(os.path.join(self.dir, "sources.list.d"))
        for name, text in [
                ("sources.list", ONE_LINE),
                ("sources.list.d/archive.sources", DEB822),
                ("sources.list.d/vendor.sources", DEB822_KEY),
                # the same entry twice gives one stanza
                ("sources.list.d/again.list", ONE_LINE.splitlines()[1] + "\n"),
                # not a name that apt reads
                ("sources.list.d/old.list.disabled",
                 "deb http://old.example.org/debian bullseye main\n")]:
            with open(os.path.join(self.dir, name), "w") as f:
                f.write(text)

    def entries(self, *files, env=None):
        return subprocess.run([ENTRIES] + [os.path.join(self.dir, f) for f in files],
                              capture_output=True, text=True, env=env)

    def test_files_given(self):
        r = self.entries("sources.list", "sources.list.d/archive.sources",
                         "sources.list.d/vendor.sources", "sources.list.d/again.list")
        self.assertEqual((r.stdout, r.stderr, r.returncode), (EXPECTED, "", 0))

    @unittest.skipIf(shutil.which("apt-config") is None, "no apt here")
    def test_apt_files(self):
        # Where apt-config says they are: the list, then the folder's
        # *.list and *.sources.
        conf = os.path.join(self.dir, "apt.conf")
        with open(conf, "w") as f:
            f.write('Dir::Etc::sourcelist "%s/sources.list";\n'
                    'Dir::Etc::sourceparts "%s/sources.list.d";\n'
                    % (self.dir, self.dir))
        r = self.entries(env=dict(os.environ, APT_CONFIG=conf))
        self.assertEqual((r.stdout, r.stderr, r.returncode), (EXPECTED, "", 0))

    def test_unreadable_file(self):
        r = self.entries("missing.list")
        self.assertEqual((r.stdout, r.stderr, r.returncode),
                         ("", "deb-src-entries: %s/missing.list: cannot read\n"
                          % self.dir, 1))


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""Installs a built tree with `cmake --install` into scratch directories
(through DESTDIR, with the tree's own prefix and with --prefix) and checks
what lands there: the daemon in sbin/, the administrator's tools and the demo
log server in bin/, each executable, and the unit, the sample configuration
and the log server's sample in share/tarnwick2syslog/, byte for byte the
files of the source tree, and the manual pages in share/man/man1, man5 and
man8, byte for byte those of dist/man/; and nothing else, so nothing goes
into etc/ or a systemd directory. The README shows the unit and the sample
configuration: its blocks must be the installed files."""

import argparse
import os
import stat
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
BUILD = Path("build/release")
CMAKE = "cmake"

PROGRAMS = ["sbin/tarnwick2syslog", "bin/nexal_certfile", "bin/nexal_putkey", "bin/lea_log_server"]
# Each installed data file and where its bytes come from.
DATA = {
    "share/tarnwick2syslog/tarnwick2syslog.service": "dist/tarnwick2syslog.service",
    "share/tarnwick2syslog/tarnwick2syslog.conf": "dist/tarnwick2syslog.conf",
    "share/tarnwick2syslog/sample_records.txt": "tools/lea_log_server/sample_records.txt",
}
# Each installed manual page and its source.
MANUALS = {
    "share/man/man8/tarnwick2syslog.8": "dist/man/tarnwick2syslog.8",
    "share/man/man5/tarnwick2syslog.conf.5": "dist/man/tarnwick2syslog.conf.5",
    "share/man/man1/nexal_certfile.1": "dist/man/nexal_certfile.1",
    "share/man/man1/nexal_putkey.1": "dist/man/nexal_putkey.1",
    "share/man/man1/lea_log_server.1": "dist/man/lea_log_server.1",
}


def cached_prefix():
    """The install prefix the tree was configured with."""
    for line in (BUILD / "CMakeCache.txt").read_text().splitlines():
        if line.startswith("CMAKE_INSTALL_PREFIX:"):
            return line.split("=", 1)[1]
    raise AssertionError(f"{BUILD}/CMakeCache.txt names no CMAKE_INSTALL_PREFIX")


def install(destdir, prefix=None):
    """Runs the install into destdir; cmake's exit status and output."""
    command = [CMAKE, "--install", str(BUILD)] + (["--prefix", prefix] if prefix else [])
    environment = dict(os.environ, DESTDIR=str(destdir))
    return subprocess.run(command, env=environment, capture_output=True, text=True)


def tree(root):
    """Every file and link below root, by its path relative to root."""
    paths = Path(root).rglob("*")
    return sorted(str(path.relative_to(root)) for path in paths if path.is_symlink() or not path.is_dir())


class InstallTree(unittest.TestCase):
    def test_programs_and_dist_files_land_under_the_prefix(self):
        for prefix in (None, "/opt/forwarder"):
            with self.subTest(prefix=prefix or "the tree's"), tempfile.TemporaryDirectory() as destdir:
                result = install(destdir, prefix)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                # DESTDIR is put before the whole prefix, which is absolute.
                root = Path(destdir + (prefix or cached_prefix()))
                names = PROGRAMS + list(DATA) + list(MANUALS)
                expected = sorted(str(root.relative_to(destdir) / name) for name in names)
                self.assertEqual(tree(destdir), expected)
                for program in PROGRAMS:
                    mode = (root / program).lstat().st_mode
                    self.assertTrue(stat.S_ISREG(mode), program)
                    self.assertEqual(stat.S_IMODE(mode), 0o755, program)
                for installed, source in DATA.items():
                    mode = (root / installed).lstat().st_mode
                    self.assertEqual(stat.S_IMODE(mode), 0o644, installed)
                    self.assertEqual((root / installed).read_bytes(), (SOURCE / source).read_bytes(), installed)
                for installed, source in MANUALS.items():
                    mode = (root / installed).lstat().st_mode
                    self.assertEqual(stat.S_IMODE(mode), 0o644, installed)
                    self.assertEqual((root / installed).read_bytes(), (SOURCE / source).read_bytes(), installed)
                # The installed daemon runs on its own: its help ends it with 253.
                daemon = str(root / "sbin/tarnwick2syslog")
                shown = subprocess.run([daemon, "-h"], capture_output=True, text=True)
                self.assertEqual(shown.returncode, 253, shown.stdout + shown.stderr)

    def test_readme_shows_the_installed_unit_and_configuration(self):
        readme = (SOURCE / "README.md").read_text()
        for name in ("dist/tarnwick2syslog.service", "dist/tarnwick2syslog.conf"):
            with self.subTest(file=name):
                block = "```ini\n" + (SOURCE / name).read_text() + "```\n"
                # Not assertIn: its message would hold the whole README.
                self.assertTrue(block in readme, f"README.md does not show {name} as it is, in an ini block")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(BUILD), help="the build tree to install")
    parser.add_argument("--cmake", default=CMAKE)
    args, rest = parser.parse_known_args()
    BUILD = Path(args.build)
    CMAKE = args.cmake
    unittest.main(argv=[sys.argv[0]] + rest)

#!/usr/bin/env python3
"""Installs a built tree with `cmake --install` into scratch directories
(through DESTDIR, with the tree's own prefix and with --prefix) and checks
what lands there: the daemon in sbin/, the administrator's tools and the demo
log server in bin/, each executable, and the unit, the sample configuration
and the log server's sample in share/tarnwick2syslog/: the sample
configuration and the sample byte for byte the files of the source tree, the
unit its template with the daemon's path under the prefix installed to; the
manual pages in share/man/man1, man5 and man8, byte for byte those of
dist/man/; and nothing else, so nothing goes into etc/ or a systemd directory. The
installed programs run on their own: the log server finds the sample
installed beside it. The README shows the unit as installed under /usr/local:
its block must be that file. The last install is the one under
/opt/forwarder, so that the tree's install manifest names it, as the README
says."""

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
SAMPLE = "share/tarnwick2syslog/sample_records.txt"
# Each installed data file copied as it is, and where its bytes come from.
DATA = {
    "share/tarnwick2syslog/tarnwick2syslog.conf": "dist/tarnwick2syslog.conf",
    SAMPLE: "tools/lea_log_server/sample_records.txt",
}
# Each installed manual page and its source.
MANUALS = {
    "share/man/man8/tarnwick2syslog.8": "dist/man/tarnwick2syslog.8",
    "share/man/man5/tarnwick2syslog.conf.5": "dist/man/tarnwick2syslog.conf.5",
    "share/man/man1/nexal_certfile.1": "dist/man/nexal_certfile.1",
    "share/man/man1/nexal_putkey.1": "dist/man/nexal_putkey.1",
    "share/man/man1/lea_log_server.1": "dist/man/lea_log_server.1",
}
# The unit, written at install time from its template.
UNIT = "share/tarnwick2syslog/tarnwick2syslog.service"
UNIT_TEMPLATE = "dist/tarnwick2syslog.service.in"
UNIT_SBINDIR = "@NEXAL_UNIT_SBINDIR@"
# The prefixes installed to: the tree's own (None), the README's, and
# another one, last.
README_PREFIX = "/usr/local"
OTHER_PREFIX = "/opt/forwarder"
PREFIXES = (None, README_PREFIX, OTHER_PREFIX)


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


def unit_for(prefix):
    """The unit as it must be installed under the prefix: the template with
    the daemon's directory, sbin/ under the prefix."""
    template = (SOURCE / UNIT_TEMPLATE).read_text()
    assert template.count(UNIT_SBINDIR) == 1, f"{UNIT_TEMPLATE} names {UNIT_SBINDIR} once"
    return template.replace(UNIT_SBINDIR, prefix + "/sbin")


class InstallTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Each prefix in a DESTDIR of its own: the prefix, the scratch
        # directory and the root the tree lands in (DESTDIR is put before
        # the whole prefix, which is absolute).
        cls.installs = []
        for prefix in PREFIXES:
            destdir = tempfile.TemporaryDirectory()
            cls.installs.append((prefix, destdir, Path(destdir.name + (prefix or cached_prefix()))))
            result = install(destdir.name, prefix)
            if result.returncode != 0:
                cls.tearDownClass()
                raise AssertionError(f"cmake --install failed:\n{result.stdout}{result.stderr}")

    @classmethod
    def tearDownClass(cls):
        for _, destdir, _ in cls.installs:
            destdir.cleanup()

    def test_programs_and_dist_files_land_under_the_prefix(self):
        for prefix, destdir, root in self.installs:
            with self.subTest(prefix=prefix or "the tree's"):
                expected = sorted(
                    str(root.relative_to(destdir.name) / name) for name in PROGRAMS + list(DATA) + list(MANUALS) + [UNIT]
                )
                self.assertEqual(tree(destdir.name), expected)
                for program in PROGRAMS:
                    mode = (root / program).lstat().st_mode
                    self.assertTrue(stat.S_ISREG(mode), program)
                    self.assertEqual(stat.S_IMODE(mode), 0o755, program)
                for installed in list(DATA) + [UNIT]:
                    mode = (root / installed).lstat().st_mode
                    self.assertEqual(stat.S_IMODE(mode), 0o644, installed)
                for installed, source in DATA.items():
                    self.assertEqual((root / installed).read_bytes(), (SOURCE / source).read_bytes(), installed)
                for installed, source in MANUALS.items():
                    mode = (root / installed).lstat().st_mode
                    self.assertEqual(stat.S_IMODE(mode), 0o644, installed)
                    self.assertEqual((root / installed).read_bytes(), (SOURCE / source).read_bytes(), installed)
                # The installed daemon runs on its own: its help ends it with 253.
                daemon = str(root / "sbin/tarnwick2syslog")
                shown = subprocess.run([daemon, "-h"], capture_output=True, text=True)
                self.assertEqual(shown.returncode, 253, shown.stdout + shown.stderr)

    def test_the_unit_names_the_daemon_under_the_prefix_without_destdir(self):
        for prefix, _, root in self.installs:
            with self.subTest(prefix=prefix or "the tree's"):
                self.assertEqual((root / UNIT).read_text(), unit_for(prefix or cached_prefix()))
        other = next(root for prefix, _, root in self.installs if prefix == OTHER_PREFIX)
        lines = [line for line in (other / UNIT).read_text().splitlines() if line.startswith("ExecStart=")]
        self.assertEqual(lines, ["ExecStart=/opt/forwarder/sbin/tarnwick2syslog -s /etc/tarnwick2syslog.conf"])

    def test_the_installed_log_server_serves_the_sample_installed_beside_it(self):
        for prefix, _, root in self.installs:
            with self.subTest(prefix=prefix or "the tree's"):
                server = [str(root / "bin/lea_log_server"), "--port", "0", "--timeout", "1"]
                # It reads the sample and listens, then gives up (status 1)
                # as no daemon comes.
                served = subprocess.run(server, capture_output=True, text=True, timeout=60)
                self.assertEqual(served.returncode, 1, served.stdout + served.stderr)
                self.assertTrue(served.stdout.startswith("lea_log_server: listening on 127.0.0.1 port "),
                                served.stdout)
                # Without the installed sample it names the one it looked
                # for, not the source tree's.
                sample = root / SAMPLE
                aside = sample.with_name("aside")
                sample.rename(aside)
                try:
                    missing = subprocess.run(server, capture_output=True, text=True, timeout=60)
                finally:
                    aside.rename(sample)
                self.assertEqual(missing.returncode, 2, missing.stdout + missing.stderr)
                self.assertEqual(missing.stderr,
                                 f"lea_log_server: {sample.resolve()}: No such file or directory\n")

    def test_readme_shows_the_installed_unit(self):
        readme = (SOURCE / "README.md").read_text()
        usr_local = next(root for prefix, _, root in self.installs if prefix == README_PREFIX)
        block = "```ini\n" + (usr_local / UNIT).read_text() + "```\n"
        # Not assertIn: its message would hold the whole README.
        self.assertTrue(block in readme,
                        f"README.md does not show the unit installed under {README_PREFIX} as it is, in an ini block")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(BUILD), help="the build tree to install")
    parser.add_argument("--cmake", default=CMAKE)
    args, rest = parser.parse_known_args()
    BUILD = Path(args.build)
    CMAKE = args.cmake
    unittest.main(argv=[sys.argv[0]] + rest)

#!/usr/bin/env python3
"""Runs the test command's choice of its run's directory
(scripts/choose_run_dir.sh) over candidates the test makes under its own
temporary directory: a candidate under a directory of mode 0700, a missing
one and one the command cannot write are passed over for the next that
others can reach, with a line that says why; the first reachable one is
taken without a line; with none reachable, a line gives every reason and
the directory goes under the first candidate all the same. The run's
directory is the one new entry of the fixture. Run as root, the choice runs
as the unprivileged user 65534, to whom a directory of mode 0555 is closed
to writing, as it is to the developers who run the command."""

import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
SCRIPT = SOURCE / "scripts" / "choose_run_dir.sh"
# Who runs the choice: an unprivileged user when the test runs as root.
RUNNER = 65534 if os.geteuid() == 0 else None
RUN_DIR = re.compile(r"^tarnwick_test\.[A-Za-z0-9]{6}$")

# The lines the choice says, by the placeholders of the case: the run's
# directory, the name of the first candidate, the fixture's directory.
MOVED = "test: the run's directory is {run_dir}, not under {name}: "
NONE = "test: the tests that run programs as another user will fail: no temporary directory that others can reach: "
CLOSED = "others cannot search {base}/home (mode 0700)"

# Each case: the candidates, by their names in the fixture; the one the
# run's directory must go under; the line expected, if any.
CASES = [
    ("a reachable first candidate is taken", ["open", "other"], "open", None),
    ("under a directory of mode 0700, the next", ["home/tmp", "open"], "open",
     MOVED + CLOSED + ", and the tests run programs as another user from it"),
    ("missing, the next", ["missing", "open"], "open", MOVED + "{base}/missing is missing"),
    ("not writable, the next", ["locked", "open"], "open", MOVED + "{base}/locked is not writable"),
    # The link names home/tmp again: it is tried once and named once.
    ("none reachable, under the first", ["home/tmp", "link", "missing", "locked"], "home/tmp",
     NONE + CLOSED + "; {base}/missing is missing; {base}/locked is not writable"),
]


def others_cannot_search(path):
    """The first directory from the root down to path that others may not
    search; None when they may search them all."""
    for way in reversed([path, *path.parents]):
        if not way.stat().st_mode & stat.S_IXOTH:
            return way
    return None


def make_fixture(base):
    """The candidates under base: open and other reachable and writable,
    home/tmp under a directory of mode 0700, locked of mode 0555, link
    naming home/tmp, and no missing."""
    for name in ["open", "other", "home/tmp", "locked"]:
        (base / name).mkdir(parents=True)
    (base / "link").symlink_to(base / "home" / "tmp")
    (base / "home").chmod(0o700)
    (base / "locked").chmod(0o555)
    if RUNNER is not None:
        for path in [base, *base.rglob("*")]:
            os.chown(path, RUNNER, RUNNER, follow_symlinks=False)


def entries(base):
    """Every path below base, links not followed."""
    found = set()
    for top, dirs, files in os.walk(base):
        found.update(Path(top, name) for name in dirs + files)
    return found


def choose(name, candidates, cwd):
    """The choice run as the test command runs it: its lines, its run_dir
    and what it wrote to stderr."""
    # The script's text, read here, so that the runner need not reach the
    # source tree.
    program = ("set -uo pipefail\n" + SCRIPT.read_text() +
               '\nchoose_run_dir "$@" || exit 1\necho "run_dir=$run_dir"\n')
    user = {} if RUNNER is None else {"user": RUNNER, "group": RUNNER, "extra_groups": []}
    result = subprocess.run(["bash", "-c", program, "bash", name, *candidates], cwd=cwd, capture_output=True,
                            text=True, timeout=60, **user)
    if result.returncode != 0:
        raise AssertionError(f"the choice ended with status {result.returncode}: {result.stderr}")
    *lines, last = result.stdout.splitlines()
    return lines, Path(last.removeprefix("run_dir=")), result.stderr


class ChooseRunDir(unittest.TestCase):
    def test_choice(self):
        scratch = Path(tempfile.gettempdir()).resolve()
        closed = others_cannot_search(scratch)
        if closed is not None:
            self.fail(f"others cannot search {closed}, above the test's temporary directory: run the test with "
                      "TMPDIR under a directory they can search, as the test command gives it")
        for case, names, chosen, line in CASES:
            with self.subTest(case):
                base = Path(tempfile.mkdtemp(dir=scratch))
                try:
                    base.chmod(0o755)
                    make_fixture(base)
                    before = entries(base)
                    name = f"TMPDIR ({base / names[0]})"
                    lines, run_dir, errors = choose(name, [str(base / n) for n in names], base)
                    self.assertEqual(run_dir.parent, (base / chosen).resolve())
                    self.assertRegex(run_dir.name, RUN_DIR)
                    self.assertTrue(run_dir.is_dir())
                    self.assertEqual(entries(base) - before, {run_dir})
                    expected = [] if line is None else [line.format(run_dir=run_dir, name=name, base=base)]
                    self.assertEqual(lines, expected)
                    self.assertEqual(errors, "")
                finally:
                    shutil.rmtree(base)


if __name__ == "__main__":
    unittest.main(argv=sys.argv)

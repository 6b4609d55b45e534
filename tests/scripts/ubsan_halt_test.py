#!/usr/bin/env python3
"""Holds the fuzz tree to ending a process at an UndefinedBehaviorSanitizer
report. The canary fuzz target (ubsan_halt_canary.cc) has a signed overflow
behind one input; run over a corpus of that one input, with options that
tell the sanitizer to go on, it must exit non-zero with the report in its
log, and libFuzzer must keep the input. A tree that lets the report go by
would let a fuzz run (scripts/fuzz.sh) log such a fault and pass. The
kept input goes under the test's own temporary directory, which it
removes, not to the top of the tree."""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CANARY = None
# The one input that reaches the canary's fault.
RARE_INPUT = b"overflow"


class UbsanHalt(unittest.TestCase):
    def test_a_report_ends_the_run_and_keeps_the_input(self):
        with tempfile.TemporaryDirectory() as scratch:
            # A corpus of the one seed, run as scripts/fuzz.sh runs one:
            # libFuzzer keeps no input of a run over files named alone.
            corpus = Path(scratch, "corpus")
            corpus.mkdir()
            Path(corpus, "seed").write_bytes(RARE_INPUT)
            kept = Path(scratch, "kept")
            kept.mkdir()
            # The options ask to go on after a report, as they do unless
            # set: only the build may end the run. -runs=0 ends it after
            # the corpus.
            env = dict(os.environ, UBSAN_OPTIONS="halt_on_error=0:print_stacktrace=1")
            run = subprocess.run([CANARY, "-runs=0", f"-artifact_prefix={kept}/", str(corpus)], env=env,
                                 capture_output=True, text=True, timeout=120)
            log = run.stdout + run.stderr
            self.assertIn("runtime error: signed integer overflow", log)
            self.assertNotEqual(run.returncode, 0, f"the run went on past the report:\n{log}")
            self.assertIn(f"Test unit written to {kept}/crash-", log)
            self.assertEqual([path.read_bytes() for path in kept.iterdir()], [RARE_INPUT])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--canary", required=True, help="the canary program of the fuzz tree")
    args, rest = parser.parse_known_args()
    CANARY = args.canary
    unittest.main(argv=[sys.argv[0]] + rest)

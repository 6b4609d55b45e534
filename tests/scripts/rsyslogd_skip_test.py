#!/usr/bin/env python3
"""Runs the app tests as a machine without rsyslogd would: the built
tests_app, with NEXAL_TEST_RSYSLOGD naming a path where no program is (see
RsyslogdBinary in tests/app/support/syslog_server.h), over the suites whose
sources start rsyslogd (they name SyslogServer, RunDaemonAgainst or
RunAgainstLogServer). Each case that starts rsyslogd must skip itself,
saying which program is missing and that scripts/setup.sh installs it; the
cases that never start it must run and pass, since a skip placed for the
whole suite, or left in a case that needs no rsyslogd, would take them out
on such a machine. Nothing may fail: a case that starts rsyslogd without
skipping fails when it does not start."""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
TESTS = SOURCE / "tests" / "app"
BINARY = Path("build/release/tests/app/tests_app")

# The cases of those suites that start no rsyslogd, each with what it runs
# instead. Every other case of the suites starts one and skips. Both cases of
# CertifiedDiagnosisTest run the daemon through RunAgainstLogServer, which
# starts rsyslogd for a refused run too, so that suite has none here.
RUN_WITHOUT_RSYSLOGD = {
    "StopSignalTest.EndsTheRetriesOfARecordTheSyslogServerRefuses":
        "the daemon sends to a broadcast address, which the system refuses",
    "StopSignalTest.AStopInTheMiddleOfAStreamIsActedOnAtOnce":
        "the daemon sends to a port where nothing listens",
    "StopSignalTest.EndsTheDaemonAtAnyPointOfAConnect":
        "the daemon is stopped before any record: its syslog port is only a number",
    "AuthenticatedPortTest.TheAuthenticatedPortGivenAsTheClearOneIsNamed":
        "the daemon and the log server alone, the connection lost before any record",
    "AuthenticatedPortTest.AnUnknownAuthTypeForTheAuthenticatedPortRefusesToStart":
        "the daemon alone, refused at start-up",
    "CertifiedOrgsTest.BadIdentityOptionsAreRefused":
        "the log server alone, refused on its command line",
}

STARTS_RSYSLOGD = re.compile(r"SyslogServer|RunDaemonAgainst|RunAgainstLogServer")
SUITE = re.compile(r"^TEST(?:_F|_P)?\(([A-Za-z0-9_]+),", re.M)


def rsyslogd_suites(tests):
    """The suites of the test sources under tests that name a helper that
    starts rsyslogd."""
    suites = set()
    for source in tests.rglob("*_test.cc"):
        text = source.read_text()
        if STARTS_RSYSLOGD.search(text):
            suites.update(SUITE.findall(text))
    return sorted(suites)


def run_without_rsyslogd(binary, suites, scratch):
    """Runs the suites' cases with rsyslogd missing; what the run printed,
    its exit status, and each case's name with its result, its failures'
    messages and its skip's message."""
    missing = str(Path(scratch) / "no-rsyslogd" / "rsyslogd")
    report = Path(scratch) / "report.xml"
    # A value-parameterised suite's cases are named <prefix>/<suite>.<case>.
    only = ":".join(f"{suite}.*:*/{suite}.*" for suite in suites)
    run = subprocess.run([str(binary), f"--gtest_filter={only}", f"--gtest_output=xml:{report}"],
                         env=dict(os.environ, NEXAL_TEST_RSYSLOGD=missing), capture_output=True, text=True,
                         timeout=900)
    cases = {}
    if report.exists():
        for case in ElementTree.parse(report).iter("testcase"):
            skipped = case.find("skipped")
            cases[f"{case.get('classname')}.{case.get('name')}"] = {
                "result": case.get("result"),
                "failures": [failure.get("message", "") for failure in case.iter("failure")],
                "skip": skipped.get("message", "") if skipped is not None else None,
            }
    return missing, run.stdout + run.stderr, run.returncode, cases


class WithoutRsyslogd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.suites = rsyslogd_suites(TESTS)
        with tempfile.TemporaryDirectory(prefix="rsyslogd_skip.") as scratch:
            cls.missing, cls.output, cls.status, cls.cases = run_without_rsyslogd(BINARY, cls.suites, scratch)

    def test_the_suites_are_found_and_every_one_runs(self):
        self.assertIn("StopSignalTest", self.suites)
        ran = {name.split(".")[0].split("/")[-1] for name in self.cases}
        self.assertEqual(sorted(set(self.suites) - ran), [], f"suites with no case in the run:\n{self.output}")

    def test_nothing_fails(self):
        failed = [f"{name}:\n" + "\n".join(case["failures"]) for name, case in self.cases.items()
                  if case["failures"]]
        if failed:
            self.fail("cases that failed with rsyslogd missing (one that starts it must skip):\n" + "\n".join(failed))
        self.assertEqual(self.status, 0, f"tests_app ended with status {self.status}:\n{self.output}")

    def test_the_cases_that_start_no_rsyslogd_run_and_pass(self):
        for name, why in RUN_WITHOUT_RSYSLOGD.items():
            with self.subTest(name):
                self.assertIn(name, self.cases, f"not in the run ({why})")
                case = self.cases[name]
                self.assertEqual(case["result"], "completed",
                                 f"{why}, yet it was {case['result']}: {case['skip'] or ''}")
                self.assertEqual(case["failures"], [])

    def test_every_other_case_skips_naming_rsyslogd_and_the_setup(self):
        for name, case in self.cases.items():
            if name in RUN_WITHOUT_RSYSLOGD:
                continue
            with self.subTest(name):
                self.assertEqual(case["result"], "skipped",
                                 "ran without rsyslogd and failed: it starts rsyslogd without skipping"
                                 if case["failures"] else
                                 "ran without rsyslogd and passed: if it starts none, list it in RUN_WITHOUT_RSYSLOGD")
                self.assertIn(self.missing, case["skip"])
                self.assertIn("scripts/setup.sh", case["skip"])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=str(BINARY), help="the built tests_app")
    args, rest = parser.parse_known_args()
    BINARY = Path(args.binary)
    unittest.main(argv=[sys.argv[0]] + rest)

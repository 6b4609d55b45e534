#!/usr/bin/env python3
"""Lints the manual pages of dist/man/ with groff, every warning switched on
(`groff -man -ww -z`, what groff-base gives every Debian system): any line
it prints fails the test, with the page named. Each page's .TH names its own
file and section, as the install's man1/, man5/ and man8/ take them. The
daemon's page documents every option the daemon takes in an entry of its
own, each tool's page every option of the tool and no other, and the
configuration file's page every key the daemon knows. Every line of every
page, the examples' lines in no-fill mode above all, fits an 80-column
terminal as man shows it."""

import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
PAGES = SOURCE / "dist" / "man"
EXPECTED = ["lea_log_server.1", "nexal_certfile.1", "nexal_putkey.1", "tarnwick2syslog.8",
            "tarnwick2syslog.conf.5"]


def groff():
    """The groff program, which the lint and the rendering run."""
    path = shutil.which("groff")
    if path is None:
        raise AssertionError("groff is not installed (scripts/setup.sh installs groff-base)")
    return path


def lint(page):
    """What groff says of the page: its warnings and errors, empty when clean."""
    result = subprocess.run([groff(), "-man", "-ww", "-z", str(page)], capture_output=True, text=True)
    said = (result.stdout + result.stderr).strip()
    if result.returncode != 0 and not said:
        said = f"groff ended with status {result.returncode}"
    return said


# man-db's line length on an 80-column terminal (MANWIDTH=80): filled text
# stops at 78 columns, while a no-fill example line is set as it is typed
# and runs as far as it is long.
COLUMNS = 80
LINE_LENGTH = "78n"


def rendered(page):
    """The page as man shows it on an 80-column terminal, as plain text."""
    result = subprocess.run([groff(), "-man", "-Tutf8", f"-rLL={LINE_LENGTH}", f"-rLT={LINE_LENGTH}", "-P-cbou",
                             str(page)], capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"groff ended with status {result.returncode} on {page}: {result.stderr}")
    return result.stdout


def section_of(text, name, page_name):
    """The source lines of one .SH section of a page's source."""
    match = re.search(r"^\.SH " + re.escape(name) + r"\n(.*?)(?=^\.SH |\Z)", text, re.M | re.S)
    if match is None:
        raise AssertionError(f"{page_name} has no section {name}")
    return match.group(1)


def section_text(page, name):
    """The source lines of one .SH section of the page."""
    return section_of(page.read_text(), name, page.name)


def options_without_entry(letters, page_text):
    """The option letters the OPTIONS section of the daemon's page gives no
    entry of their own: an entry is a .TP whose head is the option in bold.
    A bold mention in the section's text or inside another entry is none."""
    section = section_of(page_text, "OPTIONS", "tarnwick2syslog.8")
    return set(letters) - set(re.findall(r"^\.TP\n\.BI? \\-([A-Za-z])\b", section, re.M))


class ManPages(unittest.TestCase):
    def test_every_page_lints_clean(self):
        pages = sorted(path.name for path in PAGES.iterdir())
        self.assertEqual(pages, EXPECTED)
        for name in pages:
            with self.subTest(page=name):
                said = lint(PAGES / name)
                self.assertEqual(said, "", f"dist/man/{name}: groff -man -ww -z says:\n{said}")

    def test_the_lint_sees_a_warning(self):
        # A macro no package defines and an escape groff does not know: a
        # lint that printed nothing here would pass any page.
        with tempfile.TemporaryDirectory() as scratch:
            page = Path(scratch) / "broken.1"
            page.write_text('.TH BROKEN 1\n.SH NAME\nbroken \\- a page\n.NOSUCHMACRO\n\\qtext\n')
            self.assertNotEqual(lint(page), "")

    def test_each_title_names_its_file_and_section(self):
        for name in EXPECTED:
            with self.subTest(page=name):
                first = (PAGES / name).read_text().splitlines()[0].split()
                title, section = name.rsplit(".", 1)
                self.assertEqual(first[:3], [".TH", title.upper(), section], f"dist/man/{name}")

    def test_the_daemon_page_has_every_option(self):
        options = re.search(r'getopt_long\(argc, argv, ":([A-Za-z:]+)"',
                            (SOURCE / "app/config/ConfigManager.cc").read_text())
        self.assertIsNotNone(options, "the daemon's option string is not found")
        letters = options.group(1).replace(":", "")
        page = (PAGES / "tarnwick2syslog.8").read_text()
        self.assertEqual(options_without_entry(letters, page), set(),
                         "options missing from OPTIONS of tarnwick2syslog.8")
        # -p and -o are set in bold outside their entries too: the page whose
        # entry of one is gone, or whose head of it is only a line of the
        # entry before (its .TP gone), lacks it all the same.
        for letter in "po":
            entry = re.compile(r"^\.TP\n(\.BI? \\-" + letter + r"\b.*?)(?=^\.(?:TP|PP)\n|^\.SH )",
                               re.M | re.S)
            for how, replacement in (("removed", ""), ("merged into the entry before", r"\1")):
                with self.subTest(option=letter, entry=how):
                    broken, count = entry.subn(replacement, page)
                    self.assertEqual(count, 1, f"the entry of -{letter} is not found")
                    self.assertEqual(options_without_entry(letters, broken), {letter})

    def test_each_tool_page_has_the_options_of_its_tool(self):
        for tool in ("lea_log_server", "nexal_certfile", "nexal_putkey"):
            with self.subTest(tool=tool):
                source = (SOURCE / "tools" / tool / "main.cc").read_text()
                taken = set(re.findall(r'option == "--([a-z-]+)"', source))
                self.assertGreater(len(taken), 3, f"the options of tools/{tool}/main.cc are not found")
                options_section = section_text(PAGES / f"{tool}.1", "OPTIONS")
                described = {name.replace("\\-", "-")
                             for name in re.findall(r"^\.BI \\-\\-((?:[a-z]|\\-)+) ", options_section, re.M)}
                self.assertEqual(described, taken, f"OPTIONS of {tool}.1 against the options tools/{tool} takes")

    def test_the_configuration_page_has_every_key(self):
        source = (SOURCE / "app/config/ConfigManager.cc").read_text()
        block = re.search(r"knownKeys\[\] = \{(.*?)\};", source, re.S)
        self.assertIsNotNone(block, "the daemon's list of keys is not found")
        keys = set(re.findall(r'"([a-z0-9_]+)"', block.group(1)))
        self.assertGreater(len(keys), 10)
        entries = re.findall(r"^\.TP\n\.B (\S+)$", section_text(PAGES / "tarnwick2syslog.conf.5", "KEYS"), re.M)
        self.assertEqual(keys - set(entries), set(), "keys missing from KEYS of tarnwick2syslog.conf.5")

    def test_every_line_fits_80_columns(self):
        for name in EXPECTED:
            with self.subTest(page=name):
                wide = [f"{len(line)}: {line}" for line in rendered(PAGES / name).splitlines()
                        if len(line) > COLUMNS]
                if wide:
                    self.fail(f"dist/man/{name}: lines past {COLUMNS} columns as man shows them (break an "
                              "example line as the pages' other examples are broken):\n" + "\n".join(wide))


if __name__ == "__main__":
    unittest.main(argv=sys.argv)

#!/usr/bin/env python3
"""Feeds scripts/check_layers.py small trees, each clean but for one
forbidden include or call, and sees it fail on every one of them and pass on
the clean tree: the source-reading mode, the compiler-backed mode on built
trees, and the symbol check."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECKER = Path(__file__).resolve().parents[2] / "scripts" / "check_layers.py"
CXX = "c++"

# A clean tree: four layers, lowest first, each with a public header; the
# session layer uses the lower ones and has a seam header for the glue.
CLEAN = {
    "CMakeLists.txt": "set(NEXAL_LAYERS base sic session glue app)\n",
    "base/b.h": "#pragma once\n",
    "base/internal/b_int.h": "#pragma once\n",
    "sic/s.h": "#pragma once\n",
    "sic/internal/s_int.h": "#pragma once\n",
    "session/x.cc": '#include "base/b.h"\n#include <sic/s.h>\n#include "seam/glue_seam.h"\n',
    "session/seam/glue_seam.h": "#pragma once\n",
    "session/comm/y.cc": '#include "../../sic/s.h"\n',
    "glue/g.h": "#pragma once\n",
    "glue/g.cc": '#include "glue/g.h"\n#include "session/seam/glue_seam.h"\n',
    "app/a.cc": '#include "glue/g.h"\n',
    "tests/support/helper.h": '#include "sic/internal/s_int.h"\n',
    "tests/sic/sic_support.h": "#pragma once\n",
    "tests/sic/s_test.cc": '#include "sic/internal/s_int.h"\n#include "support/helper.h"\n',
    "tests/glue/g_test.cc": '#include "sic/sic_support.h"\n#include "glue/g.h"\n',
    "tools/t/main.cc": '#include "session/seam/glue_seam.h"\n',
    "bench/b.cc": '#include "app/a.h"\n#include "tests/support/helper.h"\n',
}

# One forbidden include per row: (file, its text).
BAD_INCLUDES = [
    ("session/z.cc", '#include "glue/g.h"\n'),
    ("session/z.cc", '#  include "glue/g.h"\n'),
    ("session/z.cc", '  #include "glue/g.h"\n'),
    ("session/z.cc", '#\tinclude\t"glue/g.h"\n'),
    ("session/z.cc", "#include <glue/g.h>\n"),
    ("session/z.cc", '#include "../glue/g.h"\n'),
    ("session/comm/z.cc", '#include "../../glue/g.h"\n'),
    ("session/z.cc", '#include "sic/internal/s_int.h"\n'),
    ("sic/z.cc", '#include "tests/sic/sic_support.h"\n'),
    ("app/z.cc", '#include "sic/internal/s_int.h"\n'),
    ("tools/t/z.cc", '#include "sic/internal/s_int.h"\n'),
    ("tools/t/z.cc", '#include "app/a.h"\n'),
    ("tests/sic/z_test.cc", '#include "glue/g.h"\n'),
    ("tests/sic/z_test.cc", '#include "glue/internal/g_int.h"\n'),
    ("tests/session/z_test.cc", '#include "glue/g_test_support.h"\n'),
    ("tests/support/z.h", '#include "sic/sic_support.h"\n'),
    ("bench/z.cc", '#include "base/internal/b_int.h"\n'),
    ("bench/z.cc", '#include "tests/sic/sic_support.h"\n'),
    ("session/part.inc", '#include "glue/g.h"\n'),
    ("session/corpus/c.h", '#include "glue/g.h"\n'),
]


def write_tree(root, files):
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def run_checker(root, *extra):
    return subprocess.run([sys.executable, str(CHECKER), "--root", str(root), *extra], capture_output=True,
                          text=True)


class IncludeForms(unittest.TestCase):
    def test_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(Path(tmp), CLEAN)
            result = run_checker(tmp)
            self.assertEqual(result.returncode, 0, result.stdout)

    def test_each_forbidden_include_fails(self):
        for name, text in BAD_INCLUDES:
            with self.subTest(file=name, text=text), tempfile.TemporaryDirectory() as tmp:
                write_tree(Path(tmp), CLEAN)
                write_tree(Path(tmp), {"glue/g_test_support.h": "", "tests/glue/g_test_support.h": "",
                                       name: text})
                result = run_checker(tmp)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(name + ":1 ", result.stdout)


# A clean tree that compiles: the same places as CLEAN.
COMPILED = {
    "CMakeLists.txt": CLEAN["CMakeLists.txt"],
    "base/b.h": "#pragma once\n",
    "sic/s.h": '#pragma once\n#include "base/b.h"\n',
    "sic/internal/s_int.h": "#pragma once\n",
    "sic/s.cc": '#include "sic/s.h"\n#include "sic/internal/s_int.h"\n',
    "session/x.cc": '#include "sic/s.h"\n#include "session/seam/glue_seam.h"\n',
    "session/seam/glue_seam.h": "#pragma once\n",
    "glue/g.h": "#pragma once\n",
    "glue/g.cc": '#include "glue/g.h"\n#include "session/seam/glue_seam.h"\n',
    "app/a.h": '#pragma once\n#include "glue/g.h"\n',
    "app/a.cc": '#include "app/a.h"\n',
    "tests/support/helper.h": '#pragma once\n#include "glue/g.h"\n',
    "tests/sic/s_test.cc": '#include "sic/internal/s_int.h"\n',
    "tests/glue/g_test.cc": '#include "support/helper.h"\n',
    "tools/t/main.cc": '#include "glue/g.h"\n',
    "bench/b.cc": '#include "app/a.h"\n#include "support/helper.h"\n',
}

# Forms of include that reach the compiler however they are spelt, each
# bringing a higher layer into a source: (what, files, links, the source that
# must be named). A link is (path, what it points to).
COMPILED_FORMS = [
    ("macro", {"session/z.cc": '#define HEADER "glue/g.h"\n#include HEADER\n'}, {}, "session/z.cc"),
    ("line splice", {"session/z.cc": '#inc\\\nlude "glue/g.h"\n'}, {}, "session/z.cc"),
    ("comment in the directive", {"session/z.cc": '#/* a */include /* b */ "glue/g.h"\n'}, {},
     "session/z.cc"),
    ("digraph", {"session/z.cc": '%:include "glue/g.h"\n'}, {}, "session/z.cc"),
    (".inc file", {"session/z.cc": '#include "session/part.inc"\n', "session/part.inc": '#include "glue/g.h"\n'},
     {}, "session/z.cc"),
    ("header in a corpus folder", {"session/z.cc": '#include "session/fuzz/corpus/c.h"\n',
                                   "session/fuzz/corpus/c.h": '#include "glue/g.h"\n'}, {}, "session/z.cc"),
    ("linked header", {"session/z.cc": '#include "session/g_link.h"\n'}, {"session/g_link.h": "../glue/g.h"},
     "session/z.cc"),
    ("linked source", {}, {"session/z.cc": "../glue/g.cc"}, "session/z.cc"),
    ("lower header that includes a higher one", {"session/z.cc": '#include "sic/up.h"\n',
                                                 "sic/up.h": '#include "glue/g.h"\n'}, {}, "session/z.cc"),
    ("support header that includes a higher layer", {"tests/sic/z_test.cc": '#include "support/helper.h"\n'},
     {}, "tests/sic/z_test.cc"),
    ("public header that includes an internal one",
     {"sic/s.h": '#pragma once\n#include "sic/internal/s_int.h"\n'}, {}, "session/x.cc"),
]


def target_folder(rel):
    """The folder whose target compiles a source, as in the real build."""
    parts = rel.split("/")
    if parts[0] == "tests":
        return "/".join(parts[:2]) if parts[1] != "support" else "tests"
    if parts[0] == "tools":
        return "/".join(parts[:2])
    return parts[0]


def build_tree(root, build, ninja=True, only=None):
    """Compiles every source of the tree (or the one named) into build/,
    laid out as CMake lays it out, leaving the compiler's dependency records
    where a build leaves them: Ninja's log, or .d files beside the
    objects."""
    compiles = []
    for dirpath, _, filenames in os.walk(root):
        for name in filenames:
            rel = os.path.relpath(os.path.join(dirpath, name), root)
            if name.endswith(".cc") and only in (None, rel):
                obj = "%s/CMakeFiles/t.dir/%s.o" % (target_folder(rel), rel.replace("/", "_"))
                compiles.append((root / rel, obj))
    flags = "-I%s -I%s/tests" % (root, root)
    build.mkdir(parents=True, exist_ok=True)
    if ninja:
        lines = ["rule cc", "  command = %s %s -MD -MF $out.d -c $in -o $out" % (CXX, flags),
                 "  depfile = $out.d", "  deps = gcc"]
        lines += ["build %s: cc %s" % (obj, source) for source, obj in compiles]
        (build / "build.ninja").write_text("\n".join(lines) + "\n")
        subprocess.run(["ninja", "-C", str(build)], check=True, capture_output=True)
    else:
        for source, obj in compiles:
            (build / obj).parent.mkdir(parents=True, exist_ok=True)
            subprocess.run([CXX, *flags.split(), "-MD", "-MF", str(build / obj) + ".d", "-c", str(source), "-o",
                            str(build / obj)], check=True)


class CompiledForms(unittest.TestCase):
    def check(self, files, links=None, ninja=True, only=None):
        with tempfile.TemporaryDirectory() as tmp:
            root, build = Path(tmp) / "src", Path(tmp) / "build"
            write_tree(root, COMPILED)
            write_tree(root, files)
            for link, points_to in (links or {}).items():
                os.symlink(points_to, root / link)
            build_tree(root, build, ninja, only)
            return run_checker(root, "--objects", str(build))

    def test_clean_tree_passes(self):
        for ninja in (True, False):
            with self.subTest(ninja=ninja):
                result = self.check({}, ninja=ninja)
                self.assertEqual(result.returncode, 0, result.stdout)

    def test_each_form_fails(self):
        for what, files, links, source in COMPILED_FORMS:
            with self.subTest(what):
                # Only the source that the row names is compiled: the rest
                # is the clean tree.
                result = self.check(files, links, only=source)
                self.assertEqual(result.returncode, 1, result.stdout)
                reached = "sic/internal/s_int.h" if "internal" in what else "glue/g"
                self.assertIn("%s reaches %s" % (source, reached), result.stdout)

    def test_dependency_files_are_read_without_ninja(self):
        result = self.check(COMPILED_FORMS[0][1], ninja=False, only="session/z.cc")
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("session/z.cc reaches glue/g.h", result.stdout)


# Objects for the symbol check: session calls glue_call, which the glue
# defines, and sic_call, which the lower layer sic defines; glue_call(long)
# and other::glue_call() differ from it only in their parameters or scope.
SYMBOL_SOURCES = {
    "sic": "int sic_call() { return 1; }\n",
    "session": "int glue_call();\nint sic_call();\nint session_call() { return glue_call() + sic_call(); }\n",
    "glue": ("int glue_call() { return 2; }\nint glue_call(long) { return 3; }\n"
             "namespace other { int glue_call() { return 4; } }\n"),
    "app": "int app_call() { return 5; }\n",
}


def compile_object(build, folder, code):
    """One object of the target of folder, as CMake lays it out."""
    obj_dir = build / folder / "CMakeFiles" / "t.dir"
    obj_dir.mkdir(parents=True, exist_ok=True)
    source = obj_dir / "code.cc"
    source.write_text(code)
    obj = str(obj_dir / "code.cc.o")
    subprocess.run([CXX, "-MD", "-MF", obj + ".d", "-c", str(source), "-o", obj], check=True)


class UpwardCalls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.layers = Path(cls.tmp.name)
        for folder, code in SYMBOL_SOURCES.items():
            compile_object(cls.layers, folder, code)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def check(self, seam_text, extra=None):
        with tempfile.TemporaryDirectory() as tmp:
            root, build = Path(tmp) / "src", Path(tmp) / "build"
            write_tree(root, {"CMakeLists.txt": CLEAN["CMakeLists.txt"], "session/seam/glue_seam.h": seam_text})
            shutil.copytree(self.layers, build)
            for folder, code in (extra or {}).items():
                compile_object(build, folder, code)
            return run_checker(root, "--objects", str(build))

    def test_seam_decides(self):
        seam = "// The glue defines these.\nint glue_call();\n"
        test_calls = "int glue_call();\nint t() { return glue_call(); }\n"
        tool_calls = "int app_call();\nint t() { return app_call(); }\n"
        cases = [
            # (seam header, more objects, exit status, what the output must name)
            (seam, {}, 0, "seam header"),
            ("#pragma once\n", {}, 1, "session calls glue_call()"),
            ("int other_call();\n", {}, 1, "session calls glue_call()"),
            ("int glue_call(long);\n", {}, 1, "session calls glue_call()"),
            ("namespace other { int glue_call(); }\n", {}, 1, "session calls glue_call()"),
            ("int glue_call();\nint sic_call();\n", {}, 1, "declares sic_call(), which sic defines"),
            (seam, {"tests/session": test_calls}, 0, "seam header"),
            (seam, {"tests/sic": test_calls}, 1, "tests/sic calls glue_call() of glue"),
            (seam, {"tests/session": test_calls.replace("glue_call", "sic_call")}, 0, "seam header"),
            (seam, {"tools/t": tool_calls}, 1, "tools calls app_call() of app"),
            (seam, {"tests": tool_calls}, 1, "tests/support calls app_call() of app"),
            (seam, {"bench": tool_calls}, 0, "seam header"),
        ]
        for seam_text, extra, status, text in cases:
            with self.subTest(seam=seam_text, extra=extra):
                result = self.check(seam_text, extra)
                self.assertEqual(result.returncode, status, result.stdout)
                self.assertIn(text, result.stdout)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--cxx", default=CXX)
    args, rest = parser.parse_known_args()
    CXX = args.cxx
    unittest.main(argv=[sys.argv[0]] + rest)

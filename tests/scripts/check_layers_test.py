#!/usr/bin/env python3
"""Feeds scripts/check_layers.py small trees, each clean but for one
forbidden include or call, and sees it fail on every one of them and pass on
the clean tree."""

import argparse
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


# Objects for the symbol check: session calls glue_call, which the glue
# defines, and sic_call, which the lower layer sic defines.
SYMBOL_SOURCES = {
    "sic": "int sic_call() { return 1; }\n",
    "session": "int glue_call();\nint sic_call();\nint session_call() { return glue_call() + sic_call(); }\n",
    "glue": "int glue_call() { return 2; }\n",
}


class UpwardCalls(unittest.TestCase):
    def check(self, seam_text):
        with tempfile.TemporaryDirectory() as tmp:
            root, build = Path(tmp) / "src", Path(tmp) / "build"
            write_tree(root, {"CMakeLists.txt": CLEAN["CMakeLists.txt"], "session/seam/glue_seam.h": seam_text})
            for layer, code in SYMBOL_SOURCES.items():
                obj_dir = build / layer / "CMakeFiles" / ("nexal_%s.dir" % layer)
                obj_dir.mkdir(parents=True)
                source = obj_dir / (layer + ".cc")
                source.write_text(code)
                subprocess.run([CXX, "-c", str(source), "-o", str(obj_dir / (layer + ".cc.o"))], check=True)
            return run_checker(root, "--objects", str(build))

    def test_seam_decides(self):
        cases = [
            # (seam header, exit status, what the output must name)
            ("// The glue defines these.\nint glue_call();\n", 0, "seam header"),
            ("#pragma once\n", 1, "session calls glue_call()"),
            ("int other_call();\n", 1, "session calls glue_call()"),
            ("int glue_call();\nint sic_call();\n", 1, "declares sic_call, which sic defines"),
        ]
        for seam, status, text in cases:
            with self.subTest(seam=seam):
                result = self.check(seam)
                self.assertEqual(result.returncode, status, result.stdout)
                self.assertIn(text, result.stdout)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--cxx", default=CXX)
    args, rest = parser.parse_known_args()
    CXX = args.cxx
    unittest.main(argv=[sys.argv[0]] + rest)

#!/usr/bin/env python3
"""Holds the sources to the layer order of the top-level CMakeLists.txt.

Include check (always): every #include of every source and header, in any
spelling the compiler accepts ('#' and 'include' with blanks around them,
"..." or <...>, relative paths), is resolved the way the compiler finds it
and must respect these rules:

- A layer includes only itself and the layers below it, and only its own
  internal/ headers.
- The tests of layer L (tests/L/) include the layers up to L, their
  internal/ headers too (a test may use a lower layer's test seam), the
  tests of the layers up to L, and tests/support/.
- tests/support/ serves the tests of every layer: it includes the library's
  layers (internal/ headers too) and itself, never a layer's tests or app/.
- tools/ holds programs built on the library: the public headers of every
  layer below app/, and their own files.
- bench/ measures the library and the daemon: the public headers of every
  layer, app/ included, bench/ itself and tests/support/.

Symbol check (--objects <build dir>): the objects every layer's directory
builds are read with one nm call. A symbol that layer L leaves undefined and that only a
higher layer defines is an upward call; it is allowed only when one of L's
seam headers (L/seam/*.h) declares it. Every function a seam header declares
must be defined by a higher layer: what the layer itself or a lower one
defines is taken from that layer's own headers.

Exit status 0 when everything holds, 1 with one line per fault otherwise.
"""

import argparse
import os
import re
import subprocess
import sys
from pathlib import Path

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"]+)[>"]', re.M)
SOURCE_SUFFIXES = {".cc", ".h", ".c", ".cpp", ".hpp"}


def read_layers(root):
    text = (root / "CMakeLists.txt").read_text()
    match = re.search(r"^set\(NEXAL_LAYERS\s+([^)]*)\)", text, re.M)
    if not match:
        sys.exit("layers: no set(NEXAL_LAYERS ...) in CMakeLists.txt")
    return match.group(1).split()


class Checker:
    def __init__(self, root, layers):
        self.root = Path(root).resolve()
        self.layers = layers
        self.rank = {name: i for i, name in enumerate(layers)}
        self.top = layers[-1]  # the daemon itself, not part of the library
        self.faults = []

    # --- where a file belongs -------------------------------------------

    def place(self, rel):
        """(kind, layer) of a path relative to the root, or None outside
        the checked trees. kind: lib, test, support, tools, bench."""
        parts = rel.split("/")
        if parts[0] in self.rank and len(parts) > 1:
            return ("lib", parts[0])
        if parts[0] == "tests" and len(parts) > 2 and parts[1] in self.rank:
            return ("test", parts[1])
        if parts[0] == "tests":
            return ("support", None)
        if parts[0] in ("tools", "bench"):
            return (parts[0], None)
        return None

    # --- how the compiler finds an include --------------------------------

    def resolve(self, source_rel, bracket, path):
        """The included file relative to the root, or None for a header
        from outside the repository."""
        kind = self.place(source_rel)[0]
        dirs = []
        if bracket == '"':
            dirs.append(self.root / os.path.dirname(source_rel))
        if kind in ("test", "support", "bench"):
            dirs.append(self.root / "tests")
        dirs.append(self.root)
        fallback = None
        for base in dirs:
            full = os.path.normpath(os.path.join(base, path))
            rel = os.path.relpath(full, self.root)
            if rel.startswith(".."):
                continue
            if os.path.exists(full):
                return rel
            # A file that does not exist (yet) still names a place: judge
            # the reading the compiler would try last that lands in a
            # checked tree, the one from the repository's root when there is
            # one.
            if self.place(rel) is not None:
                fallback = rel
        return fallback

    # --- the rules ---------------------------------------------------------

    def allowed(self, source, target_rel):
        """None when the include is allowed, else the reason."""
        kind, layer = source
        target = self.place(target_rel)
        if target is None:
            return None
        tkind, tlayer = target
        internal = "/internal/" in "/" + target_rel
        if kind == "lib":
            if tkind != "lib":
                return "a library source includes a test or tool file"
            if self.rank[tlayer] > self.rank[layer]:
                return "includes the higher layer " + tlayer
            if internal and tlayer != layer:
                return "includes internals of " + tlayer
            return None
        if kind == "test":
            if tkind in ("lib", "test") and self.rank[tlayer] > self.rank[layer]:
                return "a test of %s includes the higher layer %s" % (layer, tlayer)
            if tkind in ("tools", "bench"):
                return "a test includes " + tkind
            return None
        if kind == "support":
            if tkind == "test":
                return "tests/support includes the tests of " + tlayer
            if tkind == "lib" and tlayer == self.top:
                return "tests/support includes " + self.top
            if tkind in ("tools", "bench"):
                return "tests/support includes " + tkind
            return None
        if kind == "tools":
            if tkind == "lib":
                if tlayer == self.top:
                    return "a tool includes " + self.top
                if internal:
                    return "a tool includes internals of " + tlayer
                return None
            if tkind != "tools":
                return "a tool includes test or benchmark files"
            return None
        if kind == "bench":
            if tkind == "lib" and internal:
                return "a benchmark includes internals of " + tlayer
            if tkind in ("test", "tools"):
                return "a benchmark includes " + ("the tests of " + tlayer if tlayer else tkind)
            return None
        return None

    def check_includes(self):
        trees = [self.root / name for name in self.layers]
        trees += [self.root / "tests", self.root / "tools", self.root / "bench"]
        for tree in trees:
            if not tree.is_dir():
                continue
            for dirpath, dirnames, filenames in os.walk(tree):
                dirnames[:] = [d for d in dirnames if d != "corpus"]
                for name in filenames:
                    if os.path.splitext(name)[1] in SOURCE_SUFFIXES:
                        self.check_file(os.path.relpath(os.path.join(dirpath, name), self.root))

    def check_file(self, rel):
        source = self.place(rel)
        if source is None:
            return
        text = (self.root / rel).read_text(errors="replace")
        for match in INCLUDE.finditer(text):
            bracket, path = match.group(1), match.group(2).strip()
            target = self.resolve(rel, bracket, path)
            if target is None:
                continue
            reason = self.allowed(source, target)
            if reason:
                line = text.count("\n", 0, match.start()) + 1
                self.faults.append("layers: %s:%d %s: %s" % (rel, line, reason, match.group(0).strip()))

    # --- the symbol check -------------------------------------------------

    def check_symbols(self, build, nm):
        # Every target a layer's directory builds: nexal_<layer>, and for
        # the daemon its library and program.
        objects = {}
        for layer in self.layers:
            paths = sorted(str(p) for p in (Path(build) / layer / "CMakeFiles").glob("*.dir/**/*.o"))
            if paths:
                objects[layer] = paths
        if not objects:
            self.faults.append("layers: no layer objects under %s" % build)
            return
        layer_of = {path: layer for layer, paths in objects.items() for path in paths}
        listing = subprocess.run([nm, "-A", "-P"] + sorted(layer_of), check=True, capture_output=True,
                                 text=True).stdout
        defined = {}    # symbol -> ranks of the layers that define it
        undefined = {}  # layer -> symbols it leaves undefined
        for line in listing.splitlines():
            name_part, _, rest = line.rpartition(": ")
            fields = rest.split()
            if len(fields) < 2 or name_part not in layer_of:
                continue
            layer, symbol, kind = layer_of[name_part], fields[0], fields[1]
            if kind == "U":
                undefined.setdefault(layer, set()).add(symbol)
            elif kind not in ("w", "v"):
                defined.setdefault(symbol, set()).add(self.rank[layer])

        upward = []  # (layer, symbol, the layers above that define it)
        for layer, symbols in undefined.items():
            rank = self.rank[layer]
            for symbol in symbols:
                ranks = defined.get(symbol)
                if ranks and min(ranks) > rank:
                    upward.append((layer, symbol, sorted(self.layers[r] for r in ranks)))
        names = demangle([symbol for _, symbol, _ in upward])
        seams = {layer: self.seam_functions(layer) for layer in self.layers}
        for layer, symbol, above in sorted(upward):
            name = function_name(names[symbol])
            if name not in seams[layer]:
                self.faults.append("layers: %s calls %s of %s, which %s/seam/ does not declare"
                                   % (layer, names[symbol], ",".join(above), layer))

        # A seam header lists only what a higher layer defines.
        defined_names = {}
        for symbol, name in demangle(list(defined)).items():
            defined_names.setdefault(function_name(name), set()).update(defined[symbol])
        for layer, functions in seams.items():
            for name in sorted(functions):
                ranks = defined_names.get(name, set())
                if ranks and min(ranks) <= self.rank[layer]:
                    self.faults.append("layers: %s/seam/ declares %s, which %s defines: take it from "
                                       "that layer's own header" % (layer, name, self.layers[min(ranks)]))

    def seam_functions(self, layer):
        names = set()
        seam = self.root / layer / "seam"
        if not seam.is_dir():
            return names
        for header in sorted(seam.glob("*.h")):
            text = re.sub(r"//[^\n]*|/\*.*?\*/", " ", header.read_text(), flags=re.S)
            text = re.sub(r"^[ \t]*#[^\n]*", " ", text, flags=re.M)
            # Struct bodies hold members, not calls.
            while True:
                stripped = re.sub(r"\{[^{}]*\}", " ", text)
                if stripped == text:
                    break
                text = stripped
            for statement in text.split(";"):
                statement = statement.strip()
                if statement.startswith(("typedef", "using", "struct", "class", "enum", "constexpr")):
                    continue
                match = re.match(r"[\w\s\*&:<>,]*?[\s\*&]([A-Za-z_]\w*)\s*\(", statement)
                if match:
                    names.add(match.group(1))
        return names


def demangle(symbols):
    if not symbols:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(symbols) + "\n", check=True, capture_output=True,
                         text=True).stdout.splitlines()
    return dict(zip(symbols, out))


def function_name(demangled):
    """The bare name of a demangled symbol: no parameters, no scope."""
    name = demangled.split("(", 1)[0]
    return name.rsplit("::", 1)[-1].strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("--root", default=Path(__file__).resolve().parent.parent, type=Path,
                        help="the repository (default: the one holding this script)")
    parser.add_argument("--objects", metavar="BUILD_DIR", help="also check the symbols of a built tree")
    parser.add_argument("--nm", default="nm")
    args = parser.parse_args()

    checker = Checker(args.root, read_layers(args.root))
    checker.check_includes()
    if args.objects:
        checker.check_symbols(args.objects, args.nm)
    for fault in checker.faults:
        print(fault)
    if checker.faults:
        return 1
    print("layers: every include respects the layer order and the internal/ fences"
          + (", and every upward call goes through a seam header" if args.objects else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())

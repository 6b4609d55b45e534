#!/usr/bin/env python3
"""Holds the sources to the layer order of the top-level CMakeLists.txt.

Two readings of the includes, one set of rules:

- Without a build tree (quick, before any build): every #include line of
  every source and header ('#' and 'include' with blanks around them, "..."
  or <...>, relative paths) is resolved the way the compiler finds it. A
  macro include, a line splice or a comment inside the directive escape it.
- With --objects <build dir> (after a build): the files the compiler read
  for every object of the tree, as its dependency records hold them (Ninja's
  .ninja_deps through `ninja -t deps`, else the objects' .d files). Whatever
  form reached the compiler is seen, and transitively: a header that brings
  in a higher layer counts against every source it reaches. Symbolic links
  are followed to the file they name.

The rules, for every file a source reaches:

- A layer reaches only itself and the layers below it, and only its own
  internal/ headers (so a public header never includes an internal one).
- The tests of layer L (tests/L/) reach the layers up to L, their
  internal/ headers too (a test may use a lower layer's test seam), the
  tests of the layers up to L, and tests/support/.
- tests/support/ serves the tests of every layer: it reaches the library's
  layers (internal/ headers too) and itself, never a layer's tests or app/.
- tools/ holds programs built on the library: the public headers of every
  layer below app/, and their own files.
- bench/ measures the library and the daemon: the public headers of every
  layer, app/ included, bench/ itself, tools/ and tests/support/ (and the
  internal/ headers that tests/support/ brings in).

Symbol check (--objects <build dir>): every object of the tree (layers,
tests, tools, benchmarks) is read with one nm call. A symbol that an object
of layer L or of L's tests leaves undefined and that only a higher layer
defines is an upward call; it is allowed only when one of L's seam headers
(L/seam/*.h) declares that very function: the seam's declarations are taken
from the compiler (clang's syntax tree gives each one's mangled name), so
the match holds namespaces and parameters. tests/support/ and tools/ never
call app/. Every function a seam header declares must be defined by a
higher layer: what the layer itself or a lower one defines is taken from
that layer's own headers.

Exit status 0 when everything holds, 1 with one line per fault otherwise.
"""

import argparse
import json
import os
import re
import subprocess
import sys
from pathlib import Path

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"]+)[>"]', re.M)
SOURCE_SUFFIXES = {".cc", ".h", ".c", ".cpp", ".hpp", ".inc"}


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
                # A symbolic link counts as the file it names.
                real = os.path.relpath(os.path.realpath(full), self.root)
                return rel if real.startswith("..") else real
            # A file that does not exist (yet) still names a place: judge
            # the reading the compiler would try last that lands in a
            # checked tree, the one from the repository's root when there is
            # one.
            if self.place(rel) is not None:
                fallback = rel
        return fallback

    # --- the rules ---------------------------------------------------------

    def allowed(self, source, target_rel, reached=False):
        """None when the include is allowed, else the reason. reached: the
        file may come through another header, not straight from the
        source."""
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
            # tests/support, which a benchmark may use, may itself use
            # internal headers.
            if tkind == "lib" and internal and not reached:
                return "a benchmark includes internals of " + tlayer
            if tkind == "test":
                return "a benchmark includes the tests of " + tlayer
            return None
        return None

    def check_includes(self):
        trees = [self.root / name for name in self.layers]
        trees += [self.root / "tests", self.root / "tools", self.root / "bench"]
        for tree in trees:
            if not tree.is_dir():
                continue
            for dirpath, _, filenames in os.walk(tree):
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

    # --- what the compiler read ---------------------------------------------

    def check_dependencies(self, build):
        """Holds every file that the compiler read for an object of the build
        tree to the rules of the object's source."""
        build = Path(build).resolve()
        records = dependency_records(build)
        if not records:
            self.faults.append("layers: no dependency records under %s: build the tree first" % build)
            return
        reported = set()
        for obj, deps in records:
            source_rel = self.object_source(build, obj, deps)
            source = self.place(source_rel) if source_rel else None
            if source is None:
                continue
            for dep in deps:
                full = os.path.realpath(os.path.join(build, dep))
                rel = os.path.relpath(full, self.root)
                if rel.startswith("..") or not os.path.relpath(full, build).startswith(".."):
                    continue  # outside the repository, or made by the build
                reason = self.allowed(source, rel, reached=True)
                if reason and (source_rel, rel) not in reported:
                    reported.add((source_rel, rel))
                    self.faults.append("layers: %s reaches %s (object %s): %s" % (source_rel, rel, obj, reason))

    def object_source(self, build, obj, deps):
        """The source an object was compiled from, relative to the root: its
        first dependency when that is in the repository, else (a batch of
        sources that the build generated) the folder of the target."""
        if deps:
            # Not followed through a symbolic link: the link is what the
            # build compiles, and what it names counts as a file it reads.
            full = os.path.normpath(os.path.join(build, deps[0]))
            first = os.path.relpath(full, self.root)
            made = not os.path.relpath(full, build).startswith("..")
            if not made and not first.startswith("..") and self.place(first) is not None:
                return first
        folder = target_folder(obj)
        return folder + "/" if folder else None

    # --- the symbol check -------------------------------------------------

    def object_label(self, source):
        kind, layer = source
        if kind == "lib":
            return layer
        if kind == "test":
            return "tests/" + layer
        return {"support": "tests/support"}.get(kind, kind)

    def object_rank(self, source):
        """The highest layer whose definitions an object may use without a
        seam; None for the benchmarks, which may use every layer."""
        kind, layer = source
        if kind in ("lib", "test"):
            return self.rank[layer]
        if kind in ("support", "tools"):
            return self.rank[self.top] - 1
        return None

    def check_symbols(self, build, nm, clang):
        # Every object of the tree, placed by the folder of its target.
        objects = {}
        for path in sorted(Path(build).glob("**/CMakeFiles/*.dir/**/*.o")):
            folder = target_folder(str(path.relative_to(build)))
            source = self.place(folder + "/") if folder else None
            if source is not None:
                objects[str(path)] = source
        if not any(kind == "lib" for kind, _ in objects.values()):
            self.faults.append("layers: no layer objects under %s" % build)
            return
        listing = subprocess.run([nm, "-A", "-P"] + sorted(objects), check=True, capture_output=True,
                                 text=True).stdout
        defined = {}     # symbol -> ranks of the layers that define it
        own = {}         # place -> symbols its objects define
        undefined = {}   # place -> symbols its objects leave undefined
        for line in listing.splitlines():
            name_part, _, rest = line.rpartition(": ")
            fields = rest.split()
            if len(fields) < 2 or name_part not in objects:
                continue
            source, symbol, kind = objects[name_part], fields[0], fields[1]
            if kind == "U":
                undefined.setdefault(source, set()).add(symbol)
            elif kind not in ("w", "v"):
                own.setdefault(source, set()).add(symbol)
                if source[0] == "lib":
                    defined.setdefault(symbol, set()).add(self.rank[source[1]])

        upward = []  # (place, symbol, the layers above that define it)
        for source, symbols in undefined.items():
            rank = self.object_rank(source)
            if rank is None:
                continue
            for symbol in symbols - own.get(source, set()):
                ranks = defined.get(symbol)
                if ranks and min(ranks) > rank:
                    upward.append((source, symbol, sorted(self.layers[r] for r in ranks)))
        seams = {layer: self.seam_symbols(layer, clang) for layer in self.layers}
        names = demangle([symbol for _, symbol, _ in upward] + [s for seam in seams.values() for s in seam])
        for source, symbol, above in sorted(upward, key=lambda u: (self.object_label(u[0]), u[1])):
            layer = source[1] if source[0] in ("lib", "test") else None
            if layer is None or symbol not in seams[layer]:
                self.faults.append("layers: %s calls %s of %s, which %s does not declare"
                                   % (self.object_label(source), names[symbol], ",".join(above),
                                      layer + "/seam/" if layer else "a seam header it may use"))

        # A seam header lists only what a higher layer defines.
        for layer, symbols in seams.items():
            for symbol in sorted(symbols):
                ranks = defined.get(symbol, set())
                if ranks and min(ranks) <= self.rank[layer]:
                    self.faults.append("layers: %s/seam/ declares %s, which %s defines: take it from "
                                       "that layer's own header" % (layer, names[symbol], self.layers[min(ranks)]))

    def seam_symbols(self, layer, clang):
        """The mangled names of the functions that the seam headers of a
        layer declare (without defining them), as the compiler reads them."""
        symbols = set()
        seam = self.root / layer / "seam"
        if not seam.is_dir():
            return symbols
        for header in sorted(seam.glob("*.h")):
            result = subprocess.run([clang, "-x", "c++", "-std=c++20", "-fsyntax-only", "-I", str(self.root),
                                     "-Xclang", "-ast-dump=json", str(header)], capture_output=True, text=True)
            if result.returncode != 0:
                error = next((l for l in result.stderr.splitlines() if "error" in l), result.stderr.strip())
                self.faults.append("layers: %s: the compiler cannot read it: %s"
                                   % (os.path.relpath(header, self.root), error))
                continue
            declared_in(json.loads(result.stdout), os.path.realpath(header), {"file": None}, symbols)
        return symbols


def declared_in(node, header, state, symbols):
    """Adds to symbols the mangled names of the functions declared without
    a body in the file header. The syntax tree names a location's file only
    where it differs from the location printed before it, so the walk goes
    in printing order and carries the last file named."""
    if isinstance(node, list):
        for item in node:
            declared_in(item, header, state, symbols)
        return
    if not isinstance(node, dict):
        return
    node_file = None
    for key, value in node.items():
        if key == "file" and isinstance(value, str):
            state["file"] = value
        elif key == "includedFrom":
            continue  # names the includer, not a location
        elif isinstance(value, (dict, list)):
            declared_in(value, header, state, symbols)
        if key == "loc":
            node_file = state["file"]
    if (node.get("kind") == "FunctionDecl" and "mangledName" in node and not node.get("isImplicit")
            and node_file and os.path.realpath(node_file) == header
            and not any(inner.get("kind") == "CompoundStmt" for inner in node.get("inner", []))):
        symbols.add(node["mangledName"])


def target_folder(obj):
    """The source folder of the target that built an object (relative to the
    build tree, as CMake lays it out: <folder>/CMakeFiles/<target>.dir/...),
    which is the same path relative to the repository; None for the build's
    own objects."""
    head, sep, _ = obj.partition("CMakeFiles/")
    if not sep or not head:
        return None
    return head.rstrip("/")


def dependency_records(build):
    """(object relative to the build tree, the files the compiler read for
    it) for every object: from Ninja's log of them, else from the .d files
    the compiler left beside the objects."""
    records = []
    if (build / ".ninja_deps").is_file():
        listing = subprocess.run(["ninja", "-C", str(build), "-t", "deps"], check=True, capture_output=True,
                                 text=True).stdout
        current = None
        for line in listing.splitlines():
            if line[:1].isspace():
                if current is not None and line.strip():
                    current[1].append(line.strip())
            elif ": #deps " in line:
                current = (line.split(": #deps ", 1)[0], [])
                records.append(current)
    else:
        for dep_file in sorted(build.glob("**/*.o.d")):
            text = dep_file.read_text(errors="replace").replace("\\\n", " ")
            rule = text.split("\n", 1)[0]
            _, _, prerequisites = rule.partition(": ")
            paths = [p.replace("\\ ", " ") for p in re.split(r"(?<!\\)\s+", prerequisites) if p]
            records.append((str(dep_file.relative_to(build))[:-2], paths))
    return [(obj, deps) for obj, deps in records if obj.endswith(".o") and (build / obj).is_file()]


def demangle(symbols):
    if not symbols:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(symbols) + "\n", check=True, capture_output=True,
                         text=True).stdout.splitlines()
    return dict(zip(symbols, out))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("--root", default=Path(__file__).resolve().parent.parent, type=Path,
                        help="the repository (default: the one holding this script)")
    parser.add_argument("--objects", metavar="BUILD_DIR",
                        help="read the includes from the dependency records of a built tree instead of the "
                             "sources, and check its symbols")
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--clang", default="clang++", help="reads the seam headers' declarations")
    args = parser.parse_args()

    checker = Checker(args.root, read_layers(args.root))
    if args.objects:
        checker.check_dependencies(args.objects)
        checker.check_symbols(args.objects, args.nm, args.clang)
    else:
        checker.check_includes()
    for fault in checker.faults:
        print(fault)
    if checker.faults:
        return 1
    if args.objects:
        print("layers: every file the compiler read respects the layer order and the internal/ fences, "
              "and every upward call goes through a seam header")
    else:
        print("layers: every include respects the layer order and the internal/ fences")
    return 0


if __name__ == "__main__":
    sys.exit(main())

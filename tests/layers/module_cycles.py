#!/usr/bin/env python3
"""Fails when the modules of a layer include each other in a loop.

A module is a header and its source (engine/run/Placement.h and .cpp); an edge
runs from a module to every module whose header one of its files includes.
    module_cycles.py SOURCE_ROOT LAYER...
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
failed = False
for layer in sys.argv[2:]:
    edges = {}
    for f in sorted((root / layer).rglob("*")):
        if f.suffix not in (".h", ".cpp"):
            continue
        module = str(f.relative_to(root).with_suffix(""))
        deps = edges.setdefault(module, set())
        for target in include.findall(f.read_text(encoding="utf-8", errors="replace")):
            if target.startswith(layer + "/"):
                other = str(pathlib.PurePosixPath(target).with_suffix(""))
                if other != module:
                    deps.add(other)
    # Depth-first search for a back edge; the loop it closes is printed.
    state, stack = {}, []

    def visit(m):
        global failed
        state[m] = 1
        stack.append(m)
        for d in sorted(edges.get(m, ())):
            if state.get(d) == 1:
                loop = stack[stack.index(d):] + [d]
                print(f"{layer}: module loop: {' -> '.join(loop)}")
                failed = True
            elif d not in state:
                visit(d)
        stack.pop()
        state[m] = 2

    for m in sorted(edges):
        if m not in state:
            visit(m)
    if not failed:
        print(f"{layer}: {len(edges)} modules, no loop")
sys.exit(1 if failed else 0)

#!/usr/bin/env python3
"""What one edit rebuilds, and which folders of src/ include each other.

Prints, for each header given (paths under src/), how many source files of
src/ reach it through their quoted includes, directly or through other
headers; then the pairs of src/ folders that include each other. Reads the
same `#include "..."` lines the layer check reads.

    bench/include_reach.py app/app.h core/snapshot.h base/async.h
"""
import pathlib
import re
import sys

SRC = pathlib.Path(__file__).resolve().parent.parent / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def includes():
    graph = {}
    for path in SRC.rglob("*"):
        if path.suffix in (".h", ".cpp") and path.is_file():
            rel = path.relative_to(SRC).as_posix()
            graph[rel] = [i for i in INCLUDE.findall(path.read_text(errors="replace")) if (SRC / i).is_file()]
    return graph


def reaches(graph, start, target, memo):
    if start in memo:
        return memo[start]
    memo[start] = False  # a cycle reaches nothing new
    found = any(i == target or reaches(graph, i, target, memo) for i in graph.get(start, []))
    memo[start] = found
    return found


def main():
    graph = includes()
    sources = sorted(f for f in graph if f.endswith(".cpp"))
    for header in sys.argv[1:]:
        memo = {}
        count = sum(1 for s in sources if reaches(graph, s, header, memo))
        print(f"{header}: {count} of {len(sources)} source files")
    edges = {(f.split("/")[0], i.split("/")[0]) for f, incs in graph.items() for i in incs if "/" in f and "/" in i}
    pairs = sorted({tuple(sorted(e)) for e in edges if e[0] != e[1] and (e[1], e[0]) in edges})
    print(f"folders that include each other: {len(pairs)}")
    for a, b in pairs:
        print(f"  {a} <-> {b}")


if __name__ == "__main__":
    main()

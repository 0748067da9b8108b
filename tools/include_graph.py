#!/usr/bin/env python3
"""Folder-level include graph of one library folder (engine/ by default).

Every `#include "ROOT/<folder>/..."` in a file of ROOT/<other>/ is an arrow
from <other> to <folder>. Files directly in ROOT count as the folder "(top)".
Prints the arrows with the number of include lines behind each, the folder
cycles (strongly connected components), the arrows that lie on a cycle, and
the fewest arrows whose removal leaves no cycle (the arrows that point back
up against the best layering the graph allows).

    python3 tools/include_graph.py            # engine/
    python3 tools/include_graph.py quelt_sdk  # another library folder
    python3 tools/include_graph.py --quiet    # counts only
"""
import argparse
import itertools
import os
import re
import sys
from collections import defaultdict

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCES = ('.h', '.hpp', '.cpp', '.inl')


def folder_of(root, rel):
    parts = rel.split('/')
    if parts[0] != root:
        return None
    return parts[1] if len(parts) > 2 else '(top)'


def collect(repo, root):
    edges = defaultdict(int)
    nodes = set()
    for dirpath, _, files in os.walk(os.path.join(repo, root)):
        for name in files:
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, repo).replace(os.sep, '/')
            src = folder_of(root, rel)
            nodes.add(src)
            with open(path, encoding='utf-8', errors='replace') as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                dst = folder_of(root, target)
                if dst is not None and dst != src:
                    edges[(src, dst)] += 1
    return nodes, edges


def strongly_connected(nodes, edges):
    succ = defaultdict(list)
    for a, b in edges:
        succ[a].append(b)
    index, low, stack, on, comps = {}, {}, [], set(), []
    counter = itertools.count()

    def visit(v):
        index[v] = low[v] = next(counter)
        stack.append(v)
        on.add(v)
        for w in succ[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            comps.append(sorted(comp))

    sys.setrecursionlimit(10000)
    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return [c for c in comps if len(c) > 1]


def fewest_back_arrows(comp, edges):
    """Exact minimum feedback arc set of one component (a dynamic programme
    over subsets: fine for the couple of dozen folders a library has)."""
    n = len(comp)
    pos = {v: i for i, v in enumerate(comp)}
    into = [0] * n  # bitmask of the folders each folder includes
    for (a, b) in edges:
        if a in pos and b in pos:
            into[pos[a]] |= 1 << pos[b]
    # best[S]: fewest back arrows when the folders of S are laid out first,
    # lowest layer first; placing v after S costs its arrows into folders
    # not yet placed (they would point up).
    full = (1 << n) - 1
    best = [0] + [None] * full
    choice = [0] * (full + 1)
    for s in range(1, full + 1):
        b = None
        for v in range(n):
            if s >> v & 1:
                prev = s & ~(1 << v)
                cost = best[prev] + bin(into[v] & ~s & full).count('1')
                if b is None or cost < b:
                    b, choice[s] = cost, v
        best[s] = b
    order, s = [], full
    while s:
        v = choice[s]
        order.append(comp[v])
        s &= ~(1 << v)
    order.reverse()  # lowest first
    rank = {v: i for i, v in enumerate(order)}
    back = [(a, b) for (a, b) in edges
            if a in rank and b in rank and rank[b] > rank[a]]
    return order, sorted(back)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('root', nargs='?', default='engine')
    ap.add_argument('--repo', default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap.add_argument('--quiet', action='store_true')
    args = ap.parse_args()
    nodes, edges = collect(args.repo, args.root)
    comps = strongly_connected(nodes, edges)
    cyc = [(a, b) for (a, b) in edges if any(a in c and b in c for c in comps)]
    back = []
    for c in comps:
        if len(c) > 22:
            print(f'component of {len(c)} folders too large for the exact count', file=sys.stderr)
            continue
        back += fewest_back_arrows(c, edges)[1]
    if not args.quiet:
        print(f'arrows between {args.root}/ sub-folders (include lines):')
        for (a, b), n in sorted(edges.items()):
            print(f'  {a} -> {b} ({n})')
        for c in comps:
            print('cycle: ' + ' '.join(c))
        print('arrows pointing back up:')
        for a, b in back:
            print(f'  {a} -> {b} ({edges[(a, b)]})')
    print(f'folders {len(nodes)}, arrows {len(edges)}, folder cycles {len(comps)}, '
          f'arrows on a cycle {len(cyc)}, arrows pointing back up {len(back)} '
          f'({sum(edges[e] for e in back)} include lines)')
    return 1 if comps else 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""Writes our own small stroke font in both ".stk" formats.

fixed.stk: version 300, fixed pitch.  sf.stk: version 500, proportional.
Glyphs are drawn here as polylines on a grid of half units: x 0..8 (letter
body), y -2..12 (baseline 0, capitals 12). Lower-case letters are small
capitals. Codes 0..127 have a glyph record each; codes without a drawing are
blank (no points). Run from any directory; writes next to this file and to
examples/sample/fonts/.
"""
import os

P = {  # code -> list of polylines [(x, y), ...]
    ' ': [],
    '!': [[(4, 12), (4, 3)], [(4, 1), (4, 0)]],
    '"': [[(2, 12), (2, 9)], [(6, 12), (6, 9)]],
    '#': [[(2, 0), (3, 12)], [(5, 0), (6, 12)], [(0, 4), (8, 4)], [(0, 8), (8, 8)]],
    '$': [[(8, 10), (6, 11), (2, 11), (0, 9), (0, 8), (2, 6), (6, 6), (8, 4), (8, 3), (6, 1),
           (2, 1), (0, 3)], [(4, 12), (4, 0)]],
    '%': [[(0, 0), (8, 12)], [(1, 12), (0, 11), (1, 10), (2, 11), (1, 12)],
          [(7, 2), (6, 1), (7, 0), (8, 1), (7, 2)]],
    "'": [[(4, 12), (4, 9)]],
    '(': [[(6, 12), (4, 10), (3, 7), (3, 5), (4, 2), (6, 0)]],
    ')': [[(2, 12), (4, 10), (5, 7), (5, 5), (4, 2), (2, 0)]],
    '*': [[(4, 10), (4, 2)], [(1, 8), (7, 4)], [(1, 4), (7, 8)]],
    '+': [[(4, 9), (4, 1)], [(0, 5), (8, 5)]],
    ',': [[(4, 1), (4, 0), (3, -2)]],
    '-': [[(1, 5), (7, 5)]],
    '.': [[(4, 1), (4, 0)]],
    '/': [[(0, 0), (8, 12)]],
    '0': [[(0, 1), (0, 11), (1, 12), (7, 12), (8, 11), (8, 1), (7, 0), (1, 0), (0, 1)],
          [(8, 11), (0, 1)]],
    '1': [[(2, 10), (4, 12), (4, 0)], [(2, 0), (6, 0)]],
    '2': [[(0, 10), (2, 12), (6, 12), (8, 10), (8, 8), (0, 0), (8, 0)]],
    '3': [[(0, 11), (1, 12), (7, 12), (8, 11), (8, 7), (7, 6), (3, 6)],
          [(7, 6), (8, 5), (8, 1), (7, 0), (1, 0), (0, 1)]],
    '4': [[(6, 0), (6, 12), (0, 4), (8, 4)]],
    '5': [[(8, 12), (0, 12), (0, 7), (6, 7), (8, 5), (8, 2), (6, 0), (0, 0)]],
    '6': [[(7, 12), (3, 12), (0, 9), (0, 2), (2, 0), (6, 0), (8, 2), (8, 5), (6, 7), (0, 7)]],
    '7': [[(0, 12), (8, 12), (3, 0)]],
    '8': [[(2, 6), (0, 8), (0, 10), (2, 12), (6, 12), (8, 10), (8, 8), (6, 6), (2, 6), (0, 4),
           (0, 2), (2, 0), (6, 0), (8, 2), (8, 4), (6, 6)]],
    '9': [[(1, 0), (5, 0), (8, 3), (8, 10), (6, 12), (2, 12), (0, 10), (0, 7), (2, 5), (8, 5)]],
    ':': [[(4, 9), (4, 8)], [(4, 1), (4, 0)]],
    ';': [[(4, 9), (4, 8)], [(4, 1), (4, 0), (3, -2)]],
    '<': [[(8, 11), (0, 6), (8, 1)]],
    '=': [[(0, 8), (8, 8)], [(0, 4), (8, 4)]],
    '>': [[(0, 11), (8, 6), (0, 1)]],
    '?': [[(0, 10), (2, 12), (6, 12), (8, 10), (8, 8), (4, 5), (4, 3)], [(4, 1), (4, 0)]],
    'A': [[(0, 0), (4, 12), (8, 0)], [(1, 3), (7, 3)]],
    'B': [[(0, 0), (0, 12), (6, 12), (8, 10), (8, 8), (6, 6), (0, 6)],
          [(6, 6), (8, 4), (8, 2), (6, 0), (0, 0)]],
    'C': [[(8, 10), (6, 12), (2, 12), (0, 10), (0, 2), (2, 0), (6, 0), (8, 2)]],
    'D': [[(0, 0), (0, 12), (5, 12), (8, 9), (8, 3), (5, 0), (0, 0)]],
    'E': [[(8, 12), (0, 12), (0, 0), (8, 0)], [(0, 6), (6, 6)]],
    'F': [[(8, 12), (0, 12), (0, 0)], [(0, 6), (6, 6)]],
    'G': [[(8, 10), (6, 12), (2, 12), (0, 10), (0, 2), (2, 0), (6, 0), (8, 2), (8, 5), (5, 5)]],
    'H': [[(0, 0), (0, 12)], [(8, 0), (8, 12)], [(0, 6), (8, 6)]],
    'I': [[(2, 12), (6, 12)], [(4, 12), (4, 0)], [(2, 0), (6, 0)]],
    'J': [[(8, 12), (8, 2), (6, 0), (2, 0), (0, 2)]],
    'K': [[(0, 0), (0, 12)], [(8, 12), (0, 4)], [(3, 7), (8, 0)]],
    'L': [[(0, 12), (0, 0), (8, 0)]],
    'M': [[(0, 0), (0, 12), (4, 6), (8, 12), (8, 0)]],
    'N': [[(0, 0), (0, 12), (8, 0), (8, 12)]],
    'O': [[(2, 0), (0, 2), (0, 10), (2, 12), (6, 12), (8, 10), (8, 2), (6, 0), (2, 0)]],
    'P': [[(0, 0), (0, 12), (6, 12), (8, 10), (8, 8), (6, 6), (0, 6)]],
    'Q': [[(2, 0), (0, 2), (0, 10), (2, 12), (6, 12), (8, 10), (8, 2), (6, 0), (2, 0)],
          [(5, 3), (8, 0)]],
    'R': [[(0, 0), (0, 12), (6, 12), (8, 10), (8, 8), (6, 6), (0, 6)], [(4, 6), (8, 0)]],
    'S': [[(8, 10), (6, 12), (2, 12), (0, 10), (0, 8), (2, 6), (6, 6), (8, 4), (8, 2), (6, 0),
           (2, 0), (0, 2)]],
    'T': [[(0, 12), (8, 12)], [(4, 12), (4, 0)]],
    'U': [[(0, 12), (0, 2), (2, 0), (6, 0), (8, 2), (8, 12)]],
    'V': [[(0, 12), (4, 0), (8, 12)]],
    'W': [[(0, 12), (2, 0), (4, 8), (6, 0), (8, 12)]],
    'X': [[(0, 12), (8, 0)], [(0, 0), (8, 12)]],
    'Y': [[(0, 12), (4, 6), (8, 12)], [(4, 6), (4, 0)]],
    'Z': [[(0, 12), (8, 12), (0, 0), (8, 0)]],
    '[': [[(6, 12), (3, 12), (3, 0), (6, 0)]],
    '\\': [[(0, 12), (8, 0)]],
    ']': [[(2, 12), (5, 12), (5, 0), (2, 0)]],
    '_': [[(0, -2), (8, -2)]],
    '|': [[(4, 12), (4, -2)]],
}

# Small capitals: the capital scaled by 3/4 and moved to the middle.
for c in 'ABCDEFGHIJKLMNOPQRSTUVWXYZ':
    P[c.lower()] = [[(round(x * 0.75) + 1, round(y * 0.75)) for x, y in line] for line in P[c]]

BASE = 4    # font y of the baseline (descenders reach 0)
MARGIN = 4  # fixed pitch: body x 4..20 in a 24-unit cell
SIDE = 3    # proportional: blank units each side of the body


def strokes(lines, fx):
    """Point words of the glyph as "m"/"d" items."""
    out = []
    for line in lines:
        for i, (x, y) in enumerate(line):
            out.append('%s%d %d' % ('m' if i == 0 else 'd', fx(x), 2 * y + BASE))
    return out


def fixed():
    rows = []
    for code in range(128):
        lines = P.get(chr(code), [])
        pts = strokes(lines, lambda x: 2 * x + MARGIN)
        if code == 32:
            # The space spans the whole cell with moves, so the font box (and
            # with it the pitch) includes the space around the bodies.
            pts = ['m0 0', 'm23 31']
        rows.append(pts)
    return rows


def proportional():
    rows = []
    for code in range(128):
        lines = P.get(chr(code), [])
        xs = [x for line in lines for x, _ in line]
        if xs:
            lo, hi = min(xs), max(xs)
            width = 2 * (hi - lo) + 2 * SIDE
            pts = strokes(lines, lambda x, lo=lo: 2 * (x - lo) + SIDE)
        else:
            width, pts = 12, []
        rows.append((width, pts))
    return rows


def write(path, version, rows):
    total = sum(len(r[1] if version == 500 else r) for r in rows)
    with open(path, 'w', newline='\n') as f:
        f.write('%d 0 0 %d %d\n' % (version, total, len(rows)))
        for r in rows:
            if version == 500:
                width, pts = r
                f.write(' '.join(['%d %d' % (len(pts), width)] + pts) + '\n')
            else:
                f.write(' '.join(['%d' % len(r)] + r) + '\n')


here = os.path.dirname(os.path.abspath(__file__))
sample = os.path.join(here, '..', '..', '..', 'examples', 'sample', 'fonts')
os.makedirs(sample, exist_ok=True)
for d in (here, sample):
    write(os.path.join(d, 'fixed.stk'), 300, fixed())
    write(os.path.join(d, 'sf.stk'), 500, proportional())

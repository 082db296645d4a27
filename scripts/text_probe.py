#!/usr/bin/env python3
"""text_probe.py PNG X Y W H [SCALE BASE_HEIGHT BASE_SHARP]

Measures the first glyph (from the left) of a line of text inside the box X, Y, W x H (screen
pixels) of a screenshot and prints "height=<rows of ink> sharp=<share> edges=<n>". A pixel's
coverage is how far it lies from the background (the box's most common grey) towards the text's
colour (the grey farthest from it); ink is coverage of at least one half.

"sharp" is the share of the strokes crossed by the rows and columns through the middle of the
glyph that a rasteriser drawing at this size could have made: area coverage spreads a stroke t
pixels thick over at most ceil(t) + 1 pixels. A bitmap drawn at 100 % and stretched spreads every
stroke wider: over soft ramps when filtered, over doubled edge pixels when not.

With SCALE and the 100 % figures it checks that the ink is SCALE times as high (within a pixel)
and the strokes as sharp (within TOLERANCE); it exits 1 saying which check failed.
"""
import subprocess
import sys
from collections import Counter

LOW, STROKE = 0.1, 0.3
# Where a scan meets a stroke's end obliquely (a letter's terminal) a rasterised glyph too spreads
# it wider; how many such crossings the middle holds changes a little with the size.
TOLERANCE = 0.15


def crop(png, x, y, w, h):
    raw = subprocess.run(["convert", png, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-colorspace", "gray",
                          "-depth", "8", "gray:-"], check=True, capture_output=True).stdout
    if len(raw) != w * h:
        sys.exit(f"text_probe: the box {w}x{h}+{x}+{y} is not inside {png}")
    return [list(raw[r * w:(r + 1) * w]) for r in range(h)]


def coverage(grey):
    values = [v for row in grey for v in row]
    bg = Counter(values).most_common(1)[0][0]
    fg = max(values, key=lambda v: abs(v - bg))
    if fg == bg:
        sys.exit("text_probe: no text in the box")
    return [[min(1.0, max(0.0, (v - bg) / (fg - bg))) for v in row] for row in grey]


def first_glyph(cov):
    """The columns and rows of the first glyph: the first run of columns with ink, widened to its fringe."""
    cols = [max(row[c] for row in cov) for c in range(len(cov[0]))]
    start = next((c for c, v in enumerate(cols) if v >= 0.5), None)
    if start is None:
        sys.exit("text_probe: no ink in the box")
    while start > 0 and cols[start - 1] > LOW:
        start -= 1
    end = start
    while end + 1 < len(cols) and cols[end + 1] > 0.15:
        end += 1
    rows = [r for r, row in enumerate(cov) if max(row[start:end + 1]) >= 0.5]
    return start, end, rows[0], rows[-1]


def crossings(line):
    """For each stroke the line crosses (a run of pixels above background), whether it is sharp: a
    rasteriser's area coverage spreads a stroke of thickness t (the run's summed coverage) over at
    most ceil(t) + 1 pixels, fewer than t + 2; a stretched bitmap spreads it wider."""
    sharp, run = [], []
    for v in line + [0.0]:
        if v > LOW:
            run.append(v)
        elif run:
            if max(run) >= STROKE:
                sharp.append(len(run) - sum(run) < 2)
            run = []
    return sharp


def middle_half(first, last):
    quarter = (last - first + 1) / 4
    return range(first + round(quarter), last - round(quarter) + 1)


def measure(png, x, y, w, h):
    cov = coverage(crop(png, x, y, w, h))
    c0, c1, r0, r1 = first_glyph(cov)
    # One pixel of margin around the glyph, so that an edge on its border starts from background.
    c0, c1, r0m, r1m = max(0, c0 - 1), min(len(cov[0]) - 1, c1 + 1), max(0, r0 - 1), min(len(cov) - 1, r1 + 1)
    # Rows through the middle half of the glyph's height and columns through the middle half of its
    # width: there the edges of a round or straight letter cross the scan nearly square, and a
    # rasteriser's strokes keep within the bound.
    edges = []
    for r in middle_half(r0, r1):
        edges += crossings(cov[r][c0:c1 + 1])
    for c in middle_half(c0, c1):
        edges += crossings([cov[r][c] for r in range(r0m, r1m + 1)])
    if not edges:
        sys.exit("text_probe: no stroke of the glyph crosses its middle")
    return r1 - r0 + 1, sum(edges) / len(edges), len(edges)


def main(argv):
    if len(argv) not in (6, 9):
        sys.exit(__doc__)
    png, (x, y, w, h) = argv[1], map(int, argv[2:6])
    height, sharp, edges = measure(png, x, y, w, h)
    print(f"height={height} sharp={sharp:.2f} edges={edges}")
    if len(argv) == 9:
        scale, base_height, base_sharp = float(argv[6]), int(argv[7]), float(argv[8])
        bad = []
        if abs(height - scale * base_height) > 1:
            bad.append(f"the ink is {height} px high, expected {scale * base_height:g} +- 1 ({scale:g} x {base_height})")
        if sharp < base_sharp - TOLERANCE:
            bad.append(f"only {sharp:.2f} of its edges are sharp, {base_sharp:.2f} at 100 %")
        if bad:
            print("; ".join(bad))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

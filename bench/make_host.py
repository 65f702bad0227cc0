#!/usr/bin/python3
r"""Writes a benchmark host for palvorn: PALVORN.CFG, DATA/FAREA.DAT and one
file list per area, in the shape of real BBS lists.

Usage:  make_host.py DIR [--areas 150] [--total-mb 50 | --lines N]
                         [--multiplier M] [--seed S]

Each list holds entry lines ("NAME.EXT  size  date  description": an 8.3
name, a size from 1 to 10**7 with a long tail, a description of 20 to 60
characters) and continuation lines (spaces, then 20 to 60 characters of
text), about one continuation line per two entries, CR LF line ends.

--lines N gives the lines per area (entries and continuations together);
without it, N is chosen so that the lists of the host at multiplier 1
hold about --total-mb megabytes.  --multiplier M makes every list M times
longer: list k of a host at multiplier M starts with the whole of list k
at multiplier 1.  The same seed always gives the same bytes.

Standard library only; run with /usr/bin/python3.  Also used as a module
by bench/run (make_host, make_single_area).
"""

import argparse
import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import make_farea  # noqa: E402  (writes the FAREA.DAT records)

EXTENSIONS = [b"ZIP"] * 10 + [b"ARJ"] * 3 + [b"LZH"] * 3 + [b"EXE", b"TXT", b"ARC", b"GIF",
                                                           b"DOC", b"LHA", b"PAK", b"COM"]
NAME_CHARS = b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-"
WORDS = (b"utility for dos with source shareware version update patch game graphics "
         b"viewer editor text files terminal program communications bbs door archive "
         b"compression tool disk cache memory manager printer driver fonts windows "
         b"demo registered release fixes bugs adds support modem protocol zmodem "
         b"database menu system batch scanner virus checker sound blaster music player "
         b"pascal assembler library routines tsr hotkey mouse vga ega cga clock calendar "
         b"the a of and to in new fast small easy best v1.0 v2.1 v3.05 (c) 1993 by").split()
# Spaces before a continuation line's text: descriptions aligned under the
# entry's description column, or a short indent with a bar.
INDENTS = [b" " * 31] * 6 + [b" " * 33] * 2 + [b"  | ", b" "]
AREA_WORDS = [b"Utilities", b"Games", b"Graphics", b"Communications", b"Programming",
              b"Windows", b"OS/2", b"Text Files", b"Music", b"Business", b"Education",
              b"Archivers", b"BBS Doors", b"Hamradio", b"Pictures", b"New Uploads"]

LIST_DIR = "LISTS"


def _size(rng):
    # Mostly log-normal around 40 KB, cut to 10**7: a long tail of huge
    # files; one in twenty a tiny file of 1 to 999 bytes.
    if rng.random() < 0.05:
        return int(10 ** rng.uniform(0, 3))
    return max(1, min(10 ** 7, int(rng.lognormvariate(math.log(40000), 1.8))))


def _text(rng, low=20, high=60):
    want = rng.randint(low, high)
    words = []
    length = -1
    while length < want:
        word = rng.choice(WORDS)
        words.append(word)
        length += len(word) + 1
    return b" ".join(words)[:want].rstrip(b" ").ljust(low, b".")


def _name(rng):
    stem = bytes(rng.choice(NAME_CHARS) for _ in range(rng.randint(1, 8)))
    return stem + b"." + rng.choice(EXTENSIONS)


def _entry(rng):
    date = b"%02d-%02d-%02d" % (rng.randint(1, 12), rng.randint(1, 28), rng.randint(88, 99))
    return b"%-12s %8d  %s  %s\r\n" % (_name(rng), _size(rng), date, _text(rng))


def _continuation(rng):
    return rng.choice(INDENTS) + _text(rng) + b"\r\n"


def _continuation_count(rng):
    # 0, 1, 2 or 3 continuation lines: about one per two entries.
    r = rng.random()
    return 0 if r < 0.65 else 1 if r < 0.90 else 2 if r < 0.97 else 3


def list_lines(seed, area, lines):
    """The first `lines` lines of area `area`'s list, as a list of bytes."""
    rng = random.Random(seed * 100003 + area)
    out = []
    while len(out) < lines:
        out.append(_entry(rng))
        out.extend(_continuation(rng) for _ in range(_continuation_count(rng)))
    return out[:lines]


def _area_name(seed, area):
    rng = random.Random(seed * 7919 + area)
    return b"%s %s #%d" % (rng.choice(AREA_WORDS), rng.choice(AREA_WORDS), area)


def _write_config(host, areas):
    lines = [b"Benchmark Host", b"; reserved", b"DATA", b"; reserved"]
    lines += [str(n).encode() for n in range(1, areas + 1)]
    with open(os.path.join(host, "PALVORN.CFG"), "wb") as f:
        f.write(b"".join(line + b"\r\n" for line in lines))


def _write_farea(host, seed, areas):
    os.makedirs(os.path.join(host, "DATA"), exist_ok=True)
    records = [make_farea.record(_area_name(seed, n), b"%s\\A%03d.BBS" % (LIST_DIR.encode(), n))
               for n in range(1, areas + 1)]
    make_farea.write(os.path.join(host, "DATA", "FAREA.DAT"), records)


def list_path(host, area):
    return os.path.join(host, LIST_DIR, "A%03d.BBS" % area)


def lines_for_total(total_mb, areas, seed=1):
    """Lines per area that make the lists of a host about total_mb MB."""
    sample = list_lines(seed, 1, 4000)
    mean = sum(len(line) for line in sample) / len(sample)
    return max(1, int(total_mb * 1e6 / areas / mean))


def make_hosts(dirs_by_multiplier, areas=150, lines=None, total_mb=50.0, seed=1):
    """Writes one host per multiplier ({multiplier: directory}); their lists
    share their beginnings, so each area's lines are made once. Returns
    {multiplier: [list paths]}."""
    if lines is None:
        lines = lines_for_total(total_mb, areas, seed)
    paths = {m: [] for m in dirs_by_multiplier}
    for host in dirs_by_multiplier.values():
        os.makedirs(os.path.join(host, LIST_DIR), exist_ok=True)
        _write_config(host, areas)
        _write_farea(host, seed, areas)
    biggest = max(dirs_by_multiplier)
    for area in range(1, areas + 1):
        text = list_lines(seed, area, lines * biggest)
        for m, host in dirs_by_multiplier.items():
            path = list_path(host, area)
            with open(path, "wb") as f:
                f.write(b"".join(text[:lines * m]))
            paths[m].append(path)
    return paths


def make_host(host, areas=150, lines=None, total_mb=50.0, multiplier=1, seed=1):
    """One host; returns its list paths."""
    return make_hosts({multiplier: host}, areas, lines, total_mb, seed)[multiplier]


def make_single_area(host, entries, seed=1):
    """A host of one area whose list holds `entries` entry lines (and their
    continuation lines). Returns the list's path."""
    os.makedirs(os.path.join(host, LIST_DIR), exist_ok=True)
    _write_config(host, 1)
    _write_farea(host, seed, 1)
    rng = random.Random(seed * 100003 + 1)
    path = list_path(host, 1)
    with open(path, "wb") as f:
        for _ in range(entries):
            chunk = [_entry(rng)]
            chunk.extend(_continuation(rng) for _ in range(_continuation_count(rng)))
            f.write(b"".join(chunk))
    return path


def main(argv):
    parser = argparse.ArgumentParser(description="Writes a benchmark host for palvorn.")
    parser.add_argument("dir")
    parser.add_argument("--areas", type=int, default=150)
    parser.add_argument("--lines", type=int, help="lines per area at multiplier 1")
    parser.add_argument("--total-mb", type=float, default=50.0,
                        help="size of the lists at multiplier 1 when --lines is not given")
    parser.add_argument("--multiplier", type=int, default=1)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args(argv[1:])
    if not 1 <= args.areas <= 150:
        parser.error("--areas must be 1 to 150")
    paths = make_host(args.dir, args.areas, args.lines, args.total_mb, args.multiplier, args.seed)
    total = sum(os.path.getsize(p) for p in paths)
    print("%s: %d areas, %.1f MB of lists" % (args.dir, len(paths), total / 1e6))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

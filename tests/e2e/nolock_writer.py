"""A host that takes no lock, as DOSBox, a DOS program without SHARE, an
editor or a Linux tool is: it rewrites its lists in place, in pieces with
pauses between them, and never asks for a lock. Importable (rewrite,
Lists), and a program for the soak:

    nolock_writer.py run <dir> <seconds> <areas> <pieces> <pause-ms>
        makes FAREA.DAT and AREA1.BBS ... in dir, says "running", then
        for the given seconds changes one list after another (each one
        about every 0.3 to 1 s): a rewrite in place or an append, each
        written in pieces pause-ms apart, and every fourth rewrite with a
        pause of 50 ms between two of its pieces; then says how many
        versions it wrote

The lines are those of the Win32 test host's "run" (tests/host/host.cpp),
so the soak checks its master lists the same way: every list ends with a
trailer line that names its version and how many entries of which series
stand before it.
"""

import os
import random
import sys
import time

from soak_area import SoakArea

RECORD_SIZE, NAME_OFFSET, PATH_OFFSET = 1280, 6, 209
LONG_PAUSE = 0.05  # longer than a copy of a list takes, shorter than palvorn's quiet time


def write_in_pieces(fd, offset, data, pieces, pause, long_pause=0.0):
    """data written at offset in pieces with a pause between each two; with
    long_pause, the pause in the middle is that long."""
    step = max(1, -(-len(data) // pieces))
    starts = range(0, len(data), step)
    for k, start in enumerate(starts):
        if k:
            time.sleep(long_pause if long_pause and k == len(starts) // 2 else pause)
        os.pwrite(fd, data[start:start + step], offset + start)


def rewrite(path, data, pieces=4, pause=0.005, long_pause=0.0):
    """The file rewritten in place, as a DOS program without SHARE does it:
    opened for writing (not cut first), written in pieces, cut to its new
    length, closed."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT, 0o666)
    try:
        write_in_pieces(fd, 0, data, pieces, pause, long_pause)
        os.ftruncate(fd, len(data))
    finally:
        os.close(fd)


class Area(SoakArea):
    def __init__(self, number, path):
        super().__init__(number)
        self.path = path


class Lists:
    """The host's lists and their changes."""

    def __init__(self, directory, areas, pieces, pause):
        self.pieces, self.pause = pieces, pause
        self.areas = [Area(n, os.path.join(directory, "AREA%d.BBS" % n))
                      for n in range(1, areas + 1)]
        records = bytearray()
        for area in self.areas:
            record = bytearray(RECORD_SIZE)
            name = b"v000001 area %d v000001" % area.number
            record[NAME_OFFSET:NAME_OFFSET + len(name)] = name
            path = b"AREA%d.BBS" % area.number
            record[PATH_OFFSET:PATH_OFFSET + len(path)] = path
            records += record
        with open(os.path.join(directory, "FAREA.DAT"), "wb") as f:
            f.write(records)
        self.versions = 0
        for area in self.areas:
            self.rewrite_list(area)

    def rewrite_list(self, area, long_pause=0.0):
        """A new series, of some hundreds of KB: the list's old text is
        overwritten from its start."""
        text = area.new_series(2000, 1000)
        rewrite(area.path, text, self.pieces, self.pause, long_pause)
        self.versions += 1

    def append_to_list(self, area):
        """Seven entries over the old trailer, and a new trailer."""
        text = b""
        for _ in range(7):
            area.entries += 1
            text += area.entry(area.entries)
        area.version += 1
        at = area.trailer_at
        area.trailer_at = at + len(text)
        text += area.trailer()
        fd = os.open(area.path, os.O_WRONLY)
        try:
            write_in_pieces(fd, at, text, self.pieces, self.pause)
        finally:
            os.close(fd)
        self.versions += 1

    def change(self, area):
        step = area.changes % 8
        area.changes += 1
        if step % 2:
            self.append_to_list(area)
        else:
            self.rewrite_list(area, LONG_PAUSE if step == 4 else 0.0)


def run(directory, seconds, areas, pieces, pause_ms):
    lists = Lists(directory, int(areas), int(pieces), int(pause_ms) / 1000)
    print("running", flush=True)
    pick = random.Random(1)
    end = time.monotonic() + float(seconds)
    while time.monotonic() < end:
        lists.change(pick.choice(lists.areas))
        time.sleep(pick.uniform(0.3, 1.0) / len(lists.areas))
    print("versions %d" % lists.versions, flush=True)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 7 or sys.argv[1] != "run":
        sys.exit(__doc__)
    sys.exit(run(*sys.argv[2:]))

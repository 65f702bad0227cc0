"""A host that takes no lock, as DOSBox, a DOS program without SHARE, an
editor or a Linux tool is: it rewrites its lists in place, in pieces with
pauses between them, and never asks for a lock. Importable (rewrite,
Lists), and a program for the soak:

    nolock_writer.py run <dir> <seconds> <areas> <pieces> <pause-ms> [<kind>]
        makes FAREA.DAT and AREA1.BBS ... in dir, says "running", then
        for the given seconds changes one list after another (each one
        about every 0.3 to 1 s), each change written in pieces pause-ms
        apart, in the kind's way; then says how many versions it wrote.
        The kinds (KINDS):
          pieces      a rewrite in place or an append, every fourth
                      rewrite with a pause of 50 ms between two pieces
          pause150, pause400 (pauseN)
                      rewrites in place with a pause of 150 or 400 (N)
                      ms in the middle
          mapped, mapped-unsynced
                      rewrites through a shared mapping of the list that
                      the writer keeps (the list's text ends at a Ctrl-Z
                      within it), with msync at the end or never
          stalled     one pwrite whose source stalls 300 ms in the
                      middle (a page fault served by userfaultfd; needs
                      root or vm.unprivileged_userfaultfd=1)
          shrink      a list of 38 MB cut by ftruncate to some 120 KB
                      and rewritten, then made big again (and flushed to
                      the disk: a cut then frees real blocks, which takes
                      milliseconds)
          editor      an editor's save: the list renamed to .BAK, then
                      made anew in pieces

The lines are those of the Win32 test host's "run" (tests/host/host.cpp),
so the soak checks its master lists the same way: every list ends with a
trailer line that names its version and how many entries of which series
stand before it.
"""

import ctypes
import mmap
import os
import random
import select
import struct
import sys
import threading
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


def rewrite(path, data, pieces=4, pause=0.005, long_pause=0.0, sync=False):
    """The file rewritten in place, as a DOS program without SHARE does it:
    opened for writing (not cut first), written in pieces, cut to its new
    length, flushed to the disk when sync, closed."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT, 0o666)
    try:
        write_in_pieces(fd, 0, data, pieces, pause, long_pause)
        os.ftruncate(fd, len(data))
        if sync:
            os.fsync(fd)
    finally:
        os.close(fd)


MAPPED_SIZE = 512 * 1024  # more than the longest series and its trailer


class MappedList:
    """A list kept in a shared mapping for the writer's whole life, as a
    program that maps its file once does: the file keeps one length, and
    a Ctrl-Z ends the list's text within it (DOS text ends there). A store
    moves the file's times only where it faults: the first store to a
    page after the page was written back, never on tmpfs. msync writes the
    pages back; without it they stay dirty for as long as the system lets
    them (vm.dirty_expire_centisecs)."""

    def __init__(self, path, sync):
        self.sync = sync
        self.fd = os.open(path, os.O_RDWR)
        os.ftruncate(self.fd, MAPPED_SIZE)
        self.mapping = mmap.mmap(self.fd, MAPPED_SIZE)

    def rewrite(self, data, pieces, pause):
        data += b"\x1a"
        step = max(1, -(-len(data) // pieces))
        for k, start in enumerate(range(0, len(data), step)):
            if k:
                time.sleep(pause)
            piece = data[start:start + step]
            self.mapping[start:start + len(piece)] = piece
        if self.sync:
            self.mapping.flush()


# ---- A write whose source stalls: userfaultfd -------------------------------

LIBC = ctypes.CDLL(None, use_errno=True)
SYS_USERFAULTFD = 323  # x86_64
UFFDIO_API, UFFDIO_REGISTER, UFFDIO_COPY = 0xC018AA3F, 0xC020AA00, 0xC028AA03
PAGE = mmap.PAGESIZE
STALL = 0.3


def userfaultfd_missing():
    """Why a stalled write cannot be made here, or None."""
    fd = LIBC.syscall(SYS_USERFAULTFD, os.O_CLOEXEC)
    if fd < 0:
        return "userfaultfd: %s (needs root or vm.unprivileged_userfaultfd=1)" % os.strerror(
            ctypes.get_errno())
    os.close(fd)
    return None


def _ioctl(fd, request, data):
    buffer = ctypes.create_string_buffer(data, len(data))
    if LIBC.ioctl(fd, ctypes.c_ulong(request), buffer) != 0:
        raise OSError(ctypes.get_errno(), "userfaultfd ioctl %#x" % request)
    return buffer.raw


def stalled_pwrite(fd, data):
    """data written at offset 0 by one pwrite(2), whose source buffer has a
    page in the middle missing: the kernel's copy from it faults, and the
    fault is served (the page filled) only STALL seconds later. The file's
    times move as the write starts; the bytes after the page land after."""
    size = -(-len(data) // PAGE) * PAGE
    source = mmap.mmap(-1, size, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS)
    source[:len(data)] = data
    anchor = ctypes.c_char.from_buffer(source)
    base = ctypes.addressof(anchor)
    middle = (len(data) // 2) // PAGE * PAGE
    page = bytes(source[middle:middle + PAGE])
    LIBC.madvise(ctypes.c_void_p(base + middle), ctypes.c_size_t(PAGE), 4)  # MADV_DONTNEED
    uffd = LIBC.syscall(SYS_USERFAULTFD, os.O_CLOEXEC | os.O_NONBLOCK)
    if uffd < 0:
        raise OSError(ctypes.get_errno(), "userfaultfd")
    try:
        _ioctl(uffd, UFFDIO_API, struct.pack("QQQ", 0xAA, 0, 0))
        _ioctl(uffd, UFFDIO_REGISTER, struct.pack("QQQQ", base + middle, PAGE, 1, 0))
        held = ctypes.create_string_buffer(page, PAGE)

        def serve():
            if not select.select([uffd], [], [], 10)[0]:
                return  # no fault: the write goes on without a stall
            os.read(uffd, 32)  # the fault's message
            time.sleep(STALL)
            _ioctl(uffd, UFFDIO_COPY, struct.pack("QQQQq", base + middle,
                                                  ctypes.addressof(held), PAGE, 0, 0))
        server = threading.Thread(target=serve)
        server.start()
        view = memoryview(source)[:len(data)]
        try:
            written = os.pwrite(fd, view, 0)
        finally:
            view.release()
            server.join()
        if written != len(data):
            raise OSError("a short write: %d of %d" % (written, len(data)))
    finally:
        os.close(uffd)
        del anchor
        source.close()


def rewrite_stalled(path, data):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT, 0o666)
    try:
        stalled_pwrite(fd, data)
        os.ftruncate(fd, len(data))
    finally:
        os.close(fd)


def save_as_editor(path, data, pieces, pause):
    """An editor's save: the old file kept as NAME.BAK (an older one
    replaced), the list made anew under its name and written in pieces."""
    os.replace(path, os.path.splitext(path)[0] + ".BAK")
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
    try:
        write_in_pieces(fd, 0, data, pieces, pause)
    finally:
        os.close(fd)


class Area(SoakArea):
    def __init__(self, number, path):
        super().__init__(number)
        self.path = path
        self.big = None  # shrink: the area's big version, its entries and its series
        self.mapped = None  # mapped kinds: its MappedList


KINDS = ("pieces", "pause150", "pause400", "mapped", "mapped-unsynced", "stalled", "shrink",
         "editor")
BIG_ENTRIES = 600000  # some 38 MB of lines


class Lists:
    """The host's lists and their changes."""

    def __init__(self, directory, areas, pieces, pause, kind="pieces"):
        self.pieces, self.pause, self.kind = pieces, pause, kind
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
            text = area.new_series(2000, 1000)
            rewrite(area.path, text, self.pieces, self.pause)
            self.versions += 1
            if kind.startswith("mapped"):
                area.mapped = MappedList(area.path, kind == "mapped")
                area.mapped.rewrite(text, 1, 0)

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

    def shrink_or_grow(self, area):
        """Big, the list is cut to its new small length first and then
        rewritten; small, it is rewritten as the area's big version (made
        once: a new version of the same entries)."""
        if area.big is not None and os.path.getsize(area.path) > len(area.big[0]):
            text = area.new_series(2000, 1000)
            fd = os.open(area.path, os.O_WRONLY)
            try:
                os.ftruncate(fd, len(text))
                write_in_pieces(fd, 0, text, self.pieces, self.pause)
            finally:
                os.close(fd)
        else:
            if area.big is None:
                area.new_series(0, 0)
                area.entries = BIG_ENTRIES
                area.big = (b"".join(area.entry(line) for line in range(1, BIG_ENTRIES + 1)),
                            area.series)
            area.series, area.entries = area.big[1], BIG_ENTRIES
            area.version += 1
            area.trailer_at = len(area.big[0])
            rewrite(area.path, area.big[0] + area.trailer(), self.pieces, self.pause, sync=True)
        self.versions += 1

    def change(self, area):
        step = area.changes % 8
        area.changes += 1
        kind = self.kind
        if kind == "pieces":
            if step % 2:
                self.append_to_list(area)
            else:
                self.rewrite_list(area, LONG_PAUSE if step == 4 else 0.0)
            return
        if kind == "shrink":
            self.shrink_or_grow(area)
            return
        text = area.new_series(2000, 1000)
        if kind.startswith("pause"):
            rewrite(area.path, text, self.pieces, self.pause, int(kind[5:]) / 1000)
        elif kind in ("mapped", "mapped-unsynced"):
            area.mapped.rewrite(text, self.pieces, self.pause)
        elif kind == "stalled":
            rewrite_stalled(area.path, text)
        elif kind == "editor":
            save_as_editor(area.path, text, self.pieces, self.pause)
        self.versions += 1


def run(directory, seconds, areas, pieces, pause_ms, kind="pieces"):
    if kind not in KINDS and not (kind.startswith("pause") and kind[5:].isdigit()):
        sys.exit("no such writer: %s (%s)" % (kind, ", ".join(KINDS)))
    if kind == "stalled" and userfaultfd_missing():
        print("skipped: " + userfaultfd_missing(), flush=True)
        return 0
    lists = Lists(directory, int(areas), int(pieces), int(pause_ms) / 1000, kind)
    print("running", flush=True)
    pick = random.Random(1)
    end = time.monotonic() + float(seconds)
    while time.monotonic() < end:
        lists.change(pick.choice(lists.areas))
        time.sleep(pick.uniform(0.3, 1.0) / len(lists.areas))
    print("versions %d" % lists.versions, flush=True)
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (7, 8) or sys.argv[1] != "run":
        sys.exit(__doc__)
    sys.exit(run(*sys.argv[2:]))

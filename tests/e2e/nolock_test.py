"""Beside a host that takes no lock: DOSBox rewriting a list with COPY, a
writer that changes a list while palvorn is stopped in the middle of its
copy, one that keeps a list open for writing without changing it, and one
that never stops changing it. palvorn's lock keeps none of them out: a
copy of a list that changed meanwhile must be taken back and made again,
and no master list may hold a torn list."""

import os
import signal
import subprocess
import sys
import time
import unittest

import dosbox
import support
from nolock_writer import rewrite

BULLET = "\u25a0"
CHANGING = BULLET + " Waiting for a list that is being changed: "
FAST = 120  # libfaketime speed: the 60 one-second waits take half a second


def entries(prefix, count, size):
    return [b"%s%05d.ZIP %d file %d of %s" % (prefix, k, size, k, prefix) for k in range(count)]


def area_lines(listing):
    """The lines between the area's boxed heading and its totals."""
    lines = listing.split(b"\r\n")
    start = next(k for k, line in enumerate(lines) if line.lstrip().startswith(b"\xc8")) + 2
    end = next(k for k, line in enumerate(lines) if line.startswith(b"Total files"))
    return lines[start:end - 1]


def differs(lines, expected):
    """None when lines are expected, else where they part (a short text)."""
    if lines == expected:
        return None
    at = next((k for k, (a, b) in enumerate(zip(lines, expected)) if a != b),
              min(len(lines), len(expected)))
    return "%d lines for %d; line %d: %r" % (len(lines), len(expected), at, lines[at:at + 1])


def totals(listing):
    lines = listing.split(b"\r\n")
    at = next(k for k, line in enumerate(lines) if line.startswith(b"Total files"))
    return lines[at].split(b": ")[1], lines[at + 1].split(b": ")[1]


def one_list_host(test, lines):
    host = support.Host(test)
    host.config(areas=[1])
    host.farea([(b"Changing", b"DATA\\LIST.BBS", 0)])
    host.write("data/LIST.BBS", support.crlf(*lines))
    return host


class StoppedCopyTest(unittest.TestCase):
    """palvorn stopped (SIGSTOP) while it copies a list of 8 MB, the list
    rewritten meanwhile: the writer's open and writes go through at once,
    and palvorn, let go on, takes back what it had copied (most of it gone
    out of its buffer into the fresh list) and copies the new version."""

    OLD = entries(b"OLD", 250000, 100)
    NEW = entries(b"NEW", 50000, 7)

    def test_copy_taken_back_and_made_again_on_a_terminal(self):
        host = one_list_host(self, self.OLD)
        path = host.path("data", "LIST.BBS")
        t = support.Terminal(host.dir, env=support.faketime_env(speed=FAST))
        try:
            position = None
            while (position or 0) < 1 << 20:
                position = support.list_position(t.pid, path)
                t.pump(0)
            os.kill(t.pid, signal.SIGSTOP)
            support.wait_until_stopped(t.pid)
            self.assertLess(support.list_position(t.pid, path), os.path.getsize(path))
            started = time.monotonic()
            rewrite(path, support.crlf(*self.NEW), pieces=4, pause=0.005)
            self.assertLess(time.monotonic() - started, 1)  # nobody's open waits on palvorn
            os.kill(t.pid, signal.SIGCONT)
            self.assertEqual(t.finish(), 0)
        finally:
            if t.pid:
                try:
                    os.kill(t.pid, signal.SIGCONT)
                except ProcessLookupError:
                    pass
        listing = host.read("MASTER.LST")
        self.assertIsNone(differs(area_lines(listing), self.NEW))
        self.assertEqual(totals(listing), (b"50000", b"350,000"))
        # The run's summary counts the copy kept, not the one taken back too.
        self.assertEqual([line.strip() for line in listing.split(b"\r\n")[-4:-2]],
                         [b"Overall number of files in list: 50,000",
                          b"Overall bytes available: 350,000"])
        screen = [line.rstrip() for line in t.lines()]
        header = next(k for k, line in enumerate(screen) if line.startswith("Now processing"))
        self.assertEqual(screen[header + 1], CHANGING + "DATA\\LIST.BBS")
        self.assertEqual(screen[header + 2], "     Now processing file # 50000")
        self.assertEqual(t.raw.count(CHANGING.encode()), 1)


class RenamedAwayTest(unittest.TestCase):
    """An editor's save of a list that was there when palvorn started: the
    list renamed away while palvorn copies the area before it, and made
    anew only once palvorn has come to it. palvorn waits for it, with the
    notice, and lists the new version: never "No files in this area!"."""

    BIG = entries(b"BIG", 250000, 100)  # 8 MB: the time to stop palvorn in its copy
    NEW = entries(b"NEW", 3000, 9)

    def test_list_missing_for_a_while_is_waited_for(self):
        host = support.Host(self)
        host.config(areas=[1, 2])
        host.farea([(b"Big", b"DATA\\BIG.BBS", 0), (b"Saved", b"DATA\\SAVED.BBS", 0)])
        host.write("data/BIG.BBS", support.crlf(*self.BIG))
        host.write("data/SAVED.BBS", support.crlf(*entries(b"OLD", 10, 1)))
        big, saved = host.path("data", "BIG.BBS"), host.path("data", "SAVED.BBS")
        env = dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb")
        palvorn = subprocess.Popen([support.PALVORN], cwd=host.dir, env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(palvorn.wait)
        self.addCleanup(palvorn.stderr.close)
        self.addCleanup(lambda: palvorn.poll() is None and palvorn.kill())
        while (support.list_position(palvorn.pid, big) or 0) < 1 << 20:
            self.assertIsNone(palvorn.poll())
        os.kill(palvorn.pid, signal.SIGSTOP)
        support.wait_until_stopped(palvorn.pid)
        os.replace(saved, host.path("data", "SAVED.BAK"))
        os.kill(palvorn.pid, signal.SIGCONT)
        console = support.read_until(palvorn.stderr, (CHANGING + "DATA\\SAVED.BBS").encode())
        host.write("data/SAVED.BBS", support.crlf(*self.NEW))
        console += palvorn.stderr.read()
        self.assertEqual(palvorn.wait(), 0, console)
        self.assertNotIn(b"No files in this area!", console)
        listing = host.read("MASTER.LST")
        self.assertNotIn(b"No files in this area!", listing)
        second = listing[listing.index(b"Saved"):]
        self.assertIsNone(differs(area_lines(second), self.NEW))


class HeldOpenTest(unittest.TestCase):
    """A host that keeps its list open for writing all day is no reason to
    wait: a list it changed long ago is copied at once, one it changed a
    moment ago once it has been left alone for a moment."""

    LINES = entries(b"HELD", 500, 10)

    def test_list_held_open_for_writing(self):
        for changed_ago in (2.0, 0.02):
            with self.subTest(changed_ago=changed_ago):
                host = one_list_host(self, self.LINES)
                path = host.path("data", "LIST.BBS")
                fd = os.open(path, os.O_RDWR)
                self.addCleanup(os.close, fd)
                time.sleep(changed_ago)
                started = time.monotonic()
                done = support.run(host.dir)  # the real clock: its waits are real
                elapsed = time.monotonic() - started
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertLess(elapsed, 0.9)
                self.assertNotIn(CHANGING.encode(), done.stderr)
                self.assertIsNone(differs(area_lines(host.read("MASTER.LST")), self.LINES))


# Rewrites the list at argv[1] in place, in pieces of 64 KiB, without end:
# two versions in turn, one a line shorter than the other.
REWRITER = """
import os, sys
from nolock_writer import write_in_pieces
path = sys.argv[1]
text = open(path, "rb").read()
versions = [text, text[:text.rindex(b"\\r\\n", 0, len(text) - 2) + 2]]
fd = os.open(path, os.O_WRONLY)
print("writing", flush=True)
k = 0
while True:
    k += 1
    write_in_pieces(fd, 0, versions[k % 2], len(versions[k % 2]) // 65536 + 1, 0)
    os.ftruncate(fd, len(versions[k % 2]))
"""


class NeverStillTest(unittest.TestCase):
    """A list rewritten without pause for longer than 60 attempts: reported
    as a list held through every attempt, exit 1, the previous master list
    kept and no fresh one left behind."""

    def test_list_changing_through_every_attempt(self):
        host = one_list_host(self, entries(b"A", 500000, 1))  # 16 MB: each copy takes a while
        path = host.path("data", "LIST.BBS")
        host.write("MASTER.LST", b"previous list")
        writer = subprocess.Popen([sys.executable, "-c", REWRITER, path], stdout=subprocess.PIPE,
                                  cwd=os.path.dirname(os.path.abspath(__file__)))
        self.addCleanup(writer.stdout.close)
        self.addCleanup(writer.wait)
        self.addCleanup(writer.kill)
        support.read_until(writer.stdout, b"writing")
        done = support.run(host.dir, env=support.faketime_env(speed=FAST))
        console = done.stderr.decode("utf-8")
        self.assertEqual(done.returncode, 1, console)
        self.assertTrue(console.endswith(BULLET + " Read error: DATA\\LIST.BBS (Share error)\n"), console)
        self.assertEqual(console.count(CHANGING), 1)
        self.assertEqual(host.read("MASTER.LST"), b"previous list")
        self.assertEqual(sorted(os.listdir(host.dir)), ["MASTER.LST", "PALVORN.CFG", "data"])


# WAIT.COM: waits fifteen ticks of the BIOS clock (about 0.82 s, longer
# than palvorn's window for a list just changed), polling the tick count
# at 0040:006C: mov cx,15; mov ax,40h; mov es,ax; next: mov bx,es:[6Ch];
# same: cmp es:[6Ch],bx; je same; loop next; mov ax,4C00h; int 21h.
WAIT_COM = bytes.fromhex("b90f00b840008ec0268b1e6c0026391e6c0074f9e2f2b8004ccd21")


def dosbox_beside(test, files, commands, versions, seconds, default_speed=False):
    """DOSBox runs commands on drive C (WAIT.COM, files, LIST.BBS holding
    the first of versions) while palvorn runs again and again there for
    seconds: every run completes and lists one whole version of LIST.BBS
    (versions: {the first line's first bytes: the lines}). Returns the
    versions seen and how many runs waited for a change."""
    host = support.Host(test)
    drive_c, work = host.path("c"), host.path("dosbox")
    os.makedirs(work)
    host.write("c/WAIT.COM", WAIT_COM)
    for name, data in files.items():
        host.write("c/" + name, data)
    host.write("c/LIST.BBS", support.crlf(*next(iter(versions.values()))))
    host.write("c/PALVORN.CFG", support.crlf(b"DOSBox host", b"", b".", b"", b"1"))
    host.farea([(b"In DOSBox", b"LIST.BBS", 0)], name="c/FAREA.DAT")
    listed = host.path("c", "LIST.BBS")
    before = os.stat(listed).st_mtime_ns
    machine = dosbox.start_dosbox(drive_c, commands, work, default_speed)
    test.addCleanup(dosbox.stop_dosbox, machine)
    end = time.monotonic() + 30
    while os.stat(listed).st_mtime_ns == before and time.monotonic() < end:
        time.sleep(0.01)
    test.assertIsNone(machine.poll(), dosbox.read_log(work))
    seen = set()
    runs = waited = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        done = support.run(drive_c, ["OUT.LST"])
        runs += 1
        test.assertEqual(done.returncode, 0, done.stderr)
        waited += CHANGING.encode() in done.stderr
        lines = area_lines(host.read("c/OUT.LST"))
        version = next((v for v in versions if lines and lines[0].startswith(v)), None)
        test.assertIsNotNone(version, lines[:2])
        test.assertIsNone(differs(lines, versions[version]), "run %d: torn" % runs)
        seen.add(version)
    test.assertIsNone(machine.poll(), dosbox.read_log(work))
    return seen, waited


@dosbox.skip_unless_dosbox()
class DosboxTest(unittest.TestCase):
    """A batch file in DOSBox, which has no SHARE and takes no locks, copies
    two versions of a list over it in turn while palvorn runs again and
    again: every master list holds one whole version."""

    VERSIONS = {b"ONE": entries(b"ONE", 3000, 11), b"TWO": entries(b"TWO", 2000, 22)}

    def test_every_master_list_holds_one_whole_version(self):
        files = {"%s.TXT" % name.decode(): support.crlf(*lines)
                 for name, lines in self.VERSIONS.items()}
        seen, waited = dosbox_beside(self, files, [
            ":loop", "COPY TWO.TXT LIST.BBS >NUL", "WAIT", "COPY ONE.TXT LIST.BBS >NUL", "WAIT",
            "GOTO loop"], self.VERSIONS, 6)
        # DOSBox changed the list meanwhile. A run that meets a change waits
        # through it, so runs can keep in step with DOSBox and list one
        # version only; they then met its changes.
        self.assertTrue(seen == set(self.VERSIONS) or waited, (seen, waited))


# LINES.COM: rewrites LIST.BBS line by line, as a DOS program that makes a
# list does: creates it, then 1900 writes of one 54-byte line each (some
# 100 KB), the line's first character the one after LINES on its command
# line, then its number (six digits, counted up by the program itself).
# At DOSBox's default speed a rewrite takes some 130 ms, its writes
# reaching the file 4 KB at a time with pauses of about 6 ms between them.
# mov al,[82h]; mov [line],al; mov ah,3Ch; xor cx,cx; mov dx,name; int
# 21h; jc done; mov bx,ax; mov si,1900; next: mov ah,40h; mov cx,54; mov
# dx,line; int 21h; mov di,line+6; up: inc byte [di]; cmp byte [di],'9';
# jbe counted; mov byte [di],'0'; dec di; jmp up; counted: dec si; jnz
# next; mov ah,3Eh; int 21h; done: mov ax,4C00h; int 21h; name: "LIST.BBS",
# 0; line: "L000001.ZIP   1000  line of the DOS writer in DOSBox", CR, LF.
LINES_COM = bytes.fromhex(
    "a08200a24501b43c31c9ba3c01cd21722689c3be6c07b440b93600ba4501cd21bf4b01fe05803d397606c6"
    "05304febf34e75e3b43ecd21b8004ccd214c4953542e424253004c3030303030312e5a4950202020313030"
    "3020206c696e65206f662074686520444f532077726974657220696e20444f53426f780d0a")


def dos_lines(version):
    return [b"%s%06d.ZIP   1000  line of the DOS writer in DOSBox" % (version, k)
            for k in range(1, 1901)]


@dosbox.skip_unless_dosbox()
class DosboxLinesTest(unittest.TestCase):
    """A DOS program in DOSBox at DOSBox's own speed rewrites a list line by
    line, with the pauses that its speed makes, two versions in turn and
    a wait between them, while palvorn runs again and again: every run
    completes, and every master list holds one whole version."""

    VERSIONS = {b"A": dos_lines(b"A"), b"B": dos_lines(b"B")}

    def test_every_master_list_holds_one_whole_version(self):
        seen, waited = dosbox_beside(
            self, {"LINES.COM": LINES_COM},
            [":loop", "LINES B", "WAIT", "LINES A", "WAIT", "GOTO loop"], self.VERSIONS, 8,
            default_speed=True)
        self.assertTrue(seen == set(self.VERSIONS) or waited, (seen, waited))


if __name__ == "__main__":
    unittest.main()

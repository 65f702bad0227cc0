"""The watch over a list that a host changes without a lock: a list that
never stops changing, on the real clock (strace answers each of
palvorn's sleeps at once, so that a minute of waits passes in a moment
while the clock and the files' times stay real), given up after its
attempts, a second apart, the waits counted from the trace; an empty
list filled while palvorn waits to read it again; I/O errors of the
calls that stamp a list and move back to its start."""

import os
import re
import subprocess
import sys
import time
import unittest

import support
from copy_taken_back_test import (CHANGING, HEADER, LIST, PREVIOUS, calls_in, changing_host,
                                  is_stamp, palvorn_under)
from nolock_test import area_lines, entries, totals
from replacement_test import trace_file

SHARE_ERROR = "\u25a0 Read error: DATA\\LIST.BBS (Share error)"
SLEEP = re.compile(r"tv_sec=(\d+), tv_nsec=(\d+)")

# Rewrites the list at argv[1] in place without a pause, two versions in
# turn (one a line shorter), for at most argv[2] seconds.
REWRITER = """
import os, sys, time
from nolock_writer import write_in_pieces
path, seconds = sys.argv[1], float(sys.argv[2])
text = open(path, "rb").read()
versions = [text, text[:text.rindex(b"\\r\\n", 0, len(text) - 2) + 2]]
fd = os.open(path, os.O_WRONLY)
print("writing", flush=True)
end = time.monotonic() + seconds
k = 0
while time.monotonic() < end:
    k += 1
    write_in_pieces(fd, 0, versions[k % 2], len(versions[k % 2]) // 65536 + 1, 0)
    os.ftruncate(fd, len(versions[k % 2]))
"""


def environment():
    return support.without_leak_check(dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb"))


def opens_list(arguments):
    """An openat of the list: by its path, or by its name relative to its
    directory's descriptor, as the names walk opens it."""
    return LIST in arguments or '"%s"' % os.path.basename(LIST) in arguments


def waits_between_attempts(calls):
    """The milliseconds that palvorn asked to sleep from each time it let go
    of the list (its lock on the whole list undone) to its next open of it
    or its end: one sum for each."""
    waits, asleep = [], None
    for name, arguments, _ in calls:
        if name == "fcntl" and "F_UNLCK" in arguments and "l_len=999999999" in arguments:
            asleep = 0
        elif name == "openat" and opens_list(arguments) and asleep is not None:
            waits.append(asleep)
            asleep = None
        elif name == "clock_nanosleep" and asleep is not None:
            seconds, nanoseconds = map(int, SLEEP.search(arguments).groups())
            asleep += seconds * 1000 + nanoseconds // 1000000
    return waits + ([asleep] if asleep is not None else [])


class NeverStill(unittest.TestCase):
    """A list rewritten without a pause for as long as palvorn would try:
    given up after its 60 attempts, a second apart, with the share error
    and one waiting notice, exit 1, the previous list kept. The writer
    stops after 10 s: a run that never gives up ends with it."""

    def test_given_up_after_60_attempts_a_second_apart(self):
        if not support.strace_works():
            self.skipTest("strace cannot trace here")
        host = changing_host(self, support.crlf(*entries(b"A", 125000, 1)))  # 4 MB
        writer = subprocess.Popen([sys.executable, "-c", REWRITER, host.path(LIST), "10"],
                                  stdout=subprocess.PIPE,
                                  cwd=os.path.dirname(os.path.abspath(__file__)))
        self.addCleanup(writer.stdout.close)
        self.addCleanup(writer.wait)
        self.addCleanup(writer.kill)
        support.read_until(writer.stdout, b"writing")
        trace = trace_file(self)
        command = support.strace_prefix(trace, "clock_nanosleep,openat,fcntl") + [
            "-e", "inject=clock_nanosleep:retval=0", support.PALVORN]
        done = subprocess.run(command, cwd=host.dir, env=environment(), capture_output=True,
                              timeout=60)
        console = done.stderr.decode()
        self.assertEqual(done.returncode, 1, console[-300:])
        self.assertTrue(console.endswith(HEADER + "\n" + CHANGING + "\n" + SHARE_ERROR + "\n"),
                        console[-300:])
        self.assertEqual(host.read("MASTER.LST"), PREVIOUS)
        self.assertEqual(waits_between_attempts(calls_in(trace)), [1000] * 60)


def wait_until_asleep(pid):
    """Waits until process pid is in clock_nanosleep (230 on x86-64), as
    strace holds it at the call's start."""
    for _ in range(30000):
        try:
            with open("/proc/%d/syscall" % pid) as f:
                if f.read().split()[0] == "230":
                    return
        except (OSError, IndexError):
            pass
        time.sleep(0.001)
    raise AssertionError("palvorn did not sleep")


class EmptyListFilled(unittest.TestCase):
    """A list emptied a moment ago is read again before it is taken for an
    area without files: filled while palvorn waits for that reading
    (strace holds its first sleep, the start of that wait), it is copied,
    entries and totals, not "No files in this area!". The empty list is
    left alone for 0.15 s first, longer than palvorn waits for a list
    being written, much shorter than it waits to read one again."""

    def test_an_empty_list_filled_while_palvorn_waits_to_read_it_again(self):
        if not support.strace_works():
            self.skipTest("strace cannot trace here")
        host = changing_host(self, b"")
        filled = entries(b"NEW", 3, 7)
        time.sleep(0.15)
        command = support.strace_prefix(os.devnull, "clock_nanosleep") + [
            "-e", "inject=clock_nanosleep:delay_enter=300000:when=1", support.PALVORN]
        palvorn = subprocess.Popen(command, cwd=host.dir, env=environment(),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: palvorn.poll() is None and palvorn.kill())
        wait_until_asleep(palvorn_under(palvorn.pid))
        host.write(LIST, support.crlf(*filled))
        _, console = palvorn.communicate(timeout=60)
        console = console.decode()
        self.assertEqual(palvorn.returncode, 0, console[-300:])
        self.assertNotIn("No files in this area!", console)
        self.assertIn(HEADER + "\n" + CHANGING + "\n" + "     Now processing file #     3\n",
                      console)
        listing = host.read("MASTER.LST")
        self.assertEqual(area_lines(listing), filled)
        self.assertEqual(totals(listing), (b"3", b"21"))


def on_the_lists_handle(calls):
    """The calls on the list's handle (the descriptor locked whole) from its
    lock on, as (which of the run's calls of that name it is, counted from
    1 as strace's when= counts, the call)."""
    locked = next(i for i, (name, arguments, _) in enumerate(calls) if name == "fcntl"
                  and "l_len=999999999" in arguments and "F_UNLCK" not in arguments)
    handle = calls[locked][1].split(",")[0] + ","
    counted, seen = [], {}
    for i, call in enumerate(calls):
        seen[call[0]] = seen.get(call[0], 0) + 1
        if i > locked and call[1].startswith(handle):
            counted.append((seen[call[0]], call))
    return counted


class StampAndSeekFaults(unittest.TestCase):
    """A list changed a moment ago is copied, then read again to be sure of
    it: an I/O error of a call that stamps it or moves back to its start
    is the read's error, reported ("Runtime error 162 at read of PATH."),
    exit 162, the previous list kept. A run without a fault tells which
    call of its kind each one is, on the list's handle. The list is left
    alone for 0.15 s before each run, longer than palvorn waits for a list
    being written, much shorter than it waits to read one again."""

    LINES = entries(b"LIST", 300, 5)

    def traced(self, host, injections=()):
        trace = trace_file(self)
        command = support.strace_prefix(trace, "newfstatat,lseek,fcntl,read")
        command += ["-P", host.path(LIST)]
        for injection in injections:
            command += ["-e", "inject=" + injection]
        host.write(LIST, support.crlf(*self.LINES))
        time.sleep(0.15)
        done = subprocess.run(command + [support.PALVORN], cwd=host.dir, env=environment(),
                              capture_output=True, timeout=60)
        return done, calls_in(trace)

    def test_each_error_is_the_reads(self):
        if not support.strace_works():
            self.skipTest("strace cannot trace here")
        host = changing_host(self, b"")
        done, calls = self.traced(host)
        self.assertEqual(done.returncode, 0, done.stderr[-300:])
        self.assertEqual(area_lines(host.read("MASTER.LST")), self.LINES)
        handled = on_the_lists_handle(calls)
        stamps = [(n, k) for k, (n, call) in enumerate(handled) if is_stamp(call)]
        first_read = next(k for k, (_, call) in enumerate(handled) if call[0] == "read")
        seek = next(n for n, call in handled if call[0] == "lseek" and "SEEK_SET" in call[1])
        rows = [("the stamp as the copy starts",
                 "newfstatat", [n for n, k in stamps if k < first_read][-1]),
                ("the stamp after the copy",
                 "newfstatat", next(n for n, k in stamps if k > first_read)),
                ("the stamp after the list was read again", "newfstatat", stamps[-1][0]),
                ("the seek back to read the list again", "lseek", seek)]
        self.assertEqual(len({n for _, name, n in rows if name == "newfstatat"}), 3, handled)
        for what, name, ordinal in rows:
            with self.subTest(what):
                host.write("MASTER.LST", PREVIOUS)
                done, _ = self.traced(host, ["%s:error=EIO:when=%d" % (name, ordinal)])
                self.assertEqual(done.stdout, b"Runtime error 162 at read of DATA\\LIST.BBS.\n")
                self.assertEqual(done.returncode, 162, done.stderr[-300:])
                self.assertEqual(host.read("MASTER.LST"), PREVIOUS)

if __name__ == "__main__":
    unittest.main()

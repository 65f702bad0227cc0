"""A copy of a list taken back, beside a writer that takes no lock: strace
holds palvorn in the read of the list's second window while the list is
rewritten, so the copy it made is of no one version and must be taken
back; then faults injected into the calls that follow the take-back.
What a user sees is checked: the console's rows, the exit code, the
master list."""

import os
import subprocess
import time
import unittest

import support
from nolock_test import entries
from nolock_writer import rewrite
from replacement_test import trace_file

LIST = "data/LIST.BBS"
PREVIOUS = b"previous list\r\n"
OLD = support.crlf(*entries(b"OLD", 5000, 10))  # 210 KB: two read windows of 128 KiB
NEW = support.crlf(*entries(b"NEW", 20, 7))
WINDOW = 128 * 1024
HEADER = "Now processing file area [1]: Changing"
REWIND_FAILED = "Runtime error 162 at read of DATA\\LIST.BBS."


def changing_host(test):
    host = support.Host(test)
    host.config(areas=[1])
    host.farea([(b"Changing", b"DATA\\LIST.BBS", 0)])
    host.write(LIST, OLD)
    host.write("MASTER.LST", PREVIOUS)
    return host


def traced(test, host, injections):
    """The command that runs palvorn under strace with standard output on
    /dev/full, so that the I/O error report goes to the console: the read
    of the list's second window held a second at its start (the list is
    rewritten meanwhile), and the injections made on the list's calls."""
    if not support.strace_works():
        test.skipTest("strace cannot trace here")
    command = support.strace_prefix(trace_file(test), "read,lseek,newfstatat,fstat")
    command += ["-P", host.path(LIST), "-e", "inject=read:delay_enter=500000:when=2"]
    for injection in injections:
        command += ["-e", "inject=" + injection]
    return ["/bin/sh", "-c", 'exec "$@" >/dev/full', "sh"] + command + [support.PALVORN]


def palvorn_under(strace_pid):
    """palvorn, once strace (strace_pid) runs it: the child of strace whose
    program it is (strace starts children of its own first, to probe what
    the kernel lets it do)."""
    program = os.path.realpath(support.PALVORN)
    end = time.monotonic() + 30
    while time.monotonic() < end:
        try:
            with open("/proc/%d/task/%d/children" % (strace_pid, strace_pid)) as f:
                children = [int(c) for c in f.read().split()]
        except OSError:
            children = []
        for child in children:
            try:
                if os.readlink("/proc/%d/exe" % child) == program:
                    return child
            except OSError:
                continue  # gone meanwhile
        time.sleep(0.001)
    raise AssertionError("palvorn did not start")


def rewrite_while_held(host, strace_pid):
    """Waits until palvorn has read the list's first window, so that it is
    held in the read of the second, and rewrites the list meanwhile."""
    palvorn = palvorn_under(strace_pid)
    end = time.monotonic() + 30
    while (support.list_position(palvorn, host.path(LIST)) or 0) < WINDOW:
        if time.monotonic() > end:
            raise AssertionError("palvorn did not read the list's first window")
        time.sleep(0.001)
    rewrite(host.path(LIST), NEW)


def environment(term):
    return support.without_leak_check(dict(os.environ, LC_ALL="C.UTF-8", TERM=term))


class ReportAfterATakeBack(unittest.TestCase):
    """The rewind after a copy taken back fails: the I/O error report starts
    on a row of its own, below the counter's row rubbed out on a terminal,
    right below the area's header where the console is a log."""

    def test_on_a_terminal(self):
        host = changing_host(self)
        t = support.Terminal(host.dir, command=traced(self, host, ["lseek:error=EIO:when=1"]),
                             env=environment("xterm"))
        rewrite_while_held(host, t.pid)
        self.assertEqual(t.finish(), 162)
        rows = [line.rstrip() for line in t.lines()]
        header = rows.index(HEADER)
        self.assertEqual(rows[header:header + 4], [HEADER, "", REWIND_FAILED, ""])
        self.assertEqual({t.colour_at(header + 2, c) for c in range(len(REWIND_FAILED))}, {7})
        self.assertEqual(host.read("MASTER.LST"), PREVIOUS)

    def test_in_a_log(self):
        host = changing_host(self)
        palvorn = subprocess.Popen(traced(self, host, ["lseek:error=EIO:when=1"]),
                                   cwd=host.dir, env=environment("dumb"),
                                   stderr=subprocess.PIPE)
        self.addCleanup(palvorn.stderr.close)
        self.addCleanup(lambda: palvorn.poll() is None and palvorn.kill())
        rewrite_while_held(host, palvorn.pid)
        console = palvorn.communicate(timeout=60)[1].decode()
        self.assertEqual(palvorn.returncode, 162, console)
        self.assertTrue(console.endswith("-" * 80 + "\n" + HEADER + "\n" + REWIND_FAILED + "\n"),
                        console[-300:])
        self.assertEqual(host.read("MASTER.LST"), PREVIOUS)


if __name__ == "__main__":
    unittest.main()

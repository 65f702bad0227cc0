"""A copy of a list taken back, beside a writer that takes no lock: strace
holds palvorn in the read of the list's second window while the list is
rewritten, so the copy it made is of no one version and must be taken
back; then faults injected into the calls that follow the take-back.
What a user sees is checked: the console's rows, the exit code, the
master list."""

import os
import signal
import subprocess
import threading
import time
import unittest

import support
from nolock_test import entries
from nolock_writer import rewrite
from replacement_test import CALL, trace_file

LIST = "data/LIST.BBS"
PREVIOUS = b"previous list\r\n"
OLD = support.crlf(*entries(b"OLD", 5000, 10))  # 169 KB: two read windows of 128 KiB
NEW = support.crlf(*entries(b"NEW", 20, 7))
WINDOW = 128 * 1024
HEADER = "Now processing file area [1]: Changing"
CHANGING = "\u25a0 Waiting for a list that is being changed: DATA\\LIST.BBS"
COUNTER = "     Now processing file #"
STAMP_FAILED = "Runtime error 162 at read of DATA\\LIST.BBS."


def changing_host(test, listed=OLD):
    """A host whose one area's list is listed, and a previous master list."""
    host = support.Host(test)
    host.config(areas=[1])
    host.farea([(b"Changing", b"DATA\\LIST.BBS", 0)])
    host.write(LIST, listed)
    host.write("MASTER.LST", PREVIOUS)
    return host


def traced(test, host, injections, held="2", args=(), stdout="/dev/full", whole_run=False,
           faketime=None):
    """The command that runs palvorn under strace, and its trace: the reads
    of the list that held says (strace's when=: the second, the list's
    second window, by default) held 0.3 s at their start while the list is
    rewritten, and the injections made on the list's calls, or with
    whole_run on all of the run's calls (held then counts all of its
    reads); standard output on /dev/full, so that the I/O error report
    goes to the console, unless stdout says otherwise (None: as it is);
    libfaketime's variables, if given, for palvorn."""
    if not support.strace_works():
        test.skipTest("strace cannot trace here")
    trace = trace_file(test)
    command = support.strace_prefix(trace, "read,lseek,newfstatat,fcntl,openat", faketime)
    if not whole_run:
        command += ["-P", host.path(LIST)]
    command += ["-e", "inject=read:delay_enter=300000:when=%s" % held]
    for injection in injections:
        command += ["-e", "inject=" + injection]
    command += [support.PALVORN, *args]
    if stdout is not None:
        command = ["/bin/sh", "-c", 'exec "$@" >%s' % stdout, "sh"] + command
    return command, trace


def calls_in(trace):
    """The calls of a trace as (name, arguments, result)."""
    with open(trace) as f:
        return [(m[1], m[2], int(m[3])) for m in map(CALL.match, f) if m]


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


def rewrite_while_held(host, strace_pid, held=2, versions=(NEW,)):
    """For each of versions, one copy after another: waits until palvorn has
    read the windows of the list before the one whose read is held, and
    rewrites the list meanwhile."""
    palvorn = palvorn_under(strace_pid)
    end = time.monotonic() + 30
    read_before_held = (held - 1) * WINDOW
    for k, version in enumerate(versions):
        while k and (support.list_position(palvorn, host.path(LIST)) or 0) >= read_before_held:
            if time.monotonic() > end:
                raise AssertionError("palvorn did not copy the list again")
            time.sleep(0.001)
        while (support.list_position(palvorn, host.path(LIST)) or 0) < read_before_held:
            if time.monotonic() > end:
                raise AssertionError("palvorn did not read the list's first window")
            time.sleep(0.001)
        rewrite(host.path(LIST), version)


def end_terminal(t):
    """A run on a terminal that a failed test left going is ended."""
    try:
        if os.waitpid(t.pid, os.WNOHANG)[0] == 0:
            os.kill(t.pid, signal.SIGKILL)
            os.waitpid(t.pid, 0)
    except ChildProcessError:
        pass  # finished, and waited for


def environment(term):
    return support.without_leak_check(dict(os.environ, LC_ALL="C.UTF-8", TERM=term))


def run_in_a_log(test, host, command, versions):
    """command run in host's directory beside the rewrites, the console
    piped: (its exit code, the console's text)."""
    palvorn = subprocess.Popen(command, cwd=host.dir, env=environment("dumb"),
                               stderr=subprocess.PIPE)
    test.addCleanup(palvorn.stderr.close)
    test.addCleanup(lambda: palvorn.poll() is None and palvorn.kill())
    rewrite_while_held(host, palvorn.pid, versions=versions)
    console = palvorn.communicate(timeout=60)[1].decode()
    return palvorn.returncode, console


def is_stamp(call):
    """A stamp of an open list: fstat(2), which is newfstatat on its
    descriptor with an empty path."""
    return call[0] == "newfstatat" and '""' in call[1] and "AT_EMPTY_PATH" in call[1]


class ReportAfterATakeBack(unittest.TestCase):
    """Two copies taken back, each list rewritten while palvorn is held in
    the read of its second window, then the third copy's first stamp fails:
    the I/O error report starts on a row of its own, below the row of the
    counter rubbed out on a terminal, below the waiting notice where the
    console is a log. A run without the fault tells which call of its kind
    the stamp is; the waits between copies pass 120 times faster."""

    # A version as long as the first, and one short: each copy of the first
    # two is held in its second window.
    VERSIONS = (support.crlf(*entries(b"TWO", 5000, 10)), NEW)

    def test_on_a_terminal_and_in_a_log(self):
        host = changing_host(self)
        time.sleep(0.15)  # left alone a while: the first copy does not wait for it
        faketime = support.faketime_env(speed=120)
        command, trace = traced(self, host, [], held="2+4", faketime=faketime)
        code, console = run_in_a_log(self, host, command, self.VERSIONS)
        self.assertEqual(code, 0, console)
        calls = [call for call in calls_in(trace) if call[0] == "newfstatat"]
        stamp = [k for k, call in enumerate(calls, start=1) if is_stamp(call)][-2]
        failing = ["newfstatat:error=EIO:when=%d" % stamp]
        for what in ("terminal", "log"):
            with self.subTest(what):
                host.write(LIST, OLD)
                host.write("MASTER.LST", PREVIOUS)
                time.sleep(0.15)
                command, _ = traced(self, host, failing, held="2+4", faketime=faketime)
                if what == "log":
                    code, console = run_in_a_log(self, host, command, self.VERSIONS)
                    self.assertEqual(code, 162, console)
                    self.assertTrue(console.endswith(
                        "\n".join(["-" * 80, HEADER, CHANGING, STAMP_FAILED, ""])), console[-300:])
                else:
                    t = support.Terminal(host.dir, command=command, env=environment("xterm"))
                    self.addCleanup(end_terminal, t)
                    rewrite_while_held(host, t.pid, versions=self.VERSIONS)
                    self.assertEqual(t.finish(), 162)
                    rows = [line.rstrip() for line in t.lines()]
                    header = rows.index(HEADER)
                    self.assertEqual(rows[header:header + 5],
                                     [HEADER, CHANGING, "", STAMP_FAILED, ""])
                    self.assertEqual({t.colour_at(header + 3, c)
                                      for c in range(len(STAMP_FAILED))}, {7})
                self.assertEqual(host.read("MASTER.LST"), PREVIOUS)


def rehearsed(test, host, window):
    """A run of palvorn on host, traced, without a change: which of its
    reads (counted from 1, as strace's when= counts) reads the list's
    window number window, and how many lseek calls it makes before that
    read. The list's handle is the one locked whole. The master list it
    makes is put back to the previous one."""
    trace = trace_file(test)
    command = support.strace_prefix(trace, "read,lseek,fcntl") + [support.PALVORN]
    done = subprocess.run(command, cwd=host.dir, env=environment("dumb"), capture_output=True,
                          timeout=60)
    test.assertEqual(done.returncode, 0, done.stderr)
    host.write("MASTER.LST", PREVIOUS)
    calls = calls_in(trace)
    locked = next(i for i, (name, arguments, rc) in enumerate(calls) if name == "fcntl"
                  and "l_len=999999999" in arguments and "F_UNLCK" not in arguments)
    fd = calls[locked][1].split(",")[0] + ","
    reads = [i for i, call in enumerate(calls) if call[0] == "read"]
    held = [i for i in reads if i > locked and calls[i][1].startswith(fd)][window - 1]
    return reads.index(held) + 1, sum(1 for call in calls[:held] if call[0] == "lseek")


class CopyThatCannotBeTakenBack(unittest.TestCase):
    """A copy whose text has already left palvorn cannot be taken back where
    it went to a pipe, or where the seek back over it fails: the list is
    reported as one held through every attempt, and the run fails, never
    publishing the old version's lines before the new's. The list is made
    longer than the master list's buffer (256 KiB), and held in the read
    of its third window, past it."""

    def test_the_share_error_and_the_previous_list_kept(self):
        for what in ("CON on a pipe", "a seek back that fails"):
            with self.subTest(what):
                host = changing_host(self, support.crlf(*entries(b"OLD", 10000, 10)))  # 339 KB
                if what == "CON on a pipe":
                    command, _ = traced(self, host, [], held="3", args=["CON"], stdout=None)
                else:
                    # The seek back is the run's first lseek after those of a
                    # run without a change.
                    read, lseeks = rehearsed(self, host, 3)
                    command, _ = traced(self, host, ["lseek:error=EIO:when=%d" % (lseeks + 1)],
                                        held=str(read), stdout="/dev/null", whole_run=True)
                palvorn = subprocess.Popen(command, cwd=host.dir, env=environment("dumb"),
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.addCleanup(lambda p=palvorn: p.poll() is None and p.kill())
                listed = []
                drain = threading.Thread(target=lambda: listed.append(palvorn.stdout.read()))
                drain.start()
                rewrite_while_held(host, palvorn.pid, held=3)
                console = palvorn.stderr.read().decode()
                palvorn.stderr.close()
                drain.join(60)
                palvorn.stdout.close()
                self.assertEqual(palvorn.wait(60), 1, console[-300:])
                self.assertTrue(console.endswith(
                    HEADER + "\n\u25a0 Read error: DATA\\LIST.BBS (Share error)\n"),
                    console[-300:])
                self.assertEqual(host.read("MASTER.LST"), PREVIOUS)
                if what == "CON on a pipe":
                    self.assertIn(b"OLD00000.ZIP", listed[0])  # the first copy's start went out


if __name__ == "__main__":
    unittest.main()

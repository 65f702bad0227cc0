"""Faults that only the kernel makes, injected into the built palvorn's
system calls by strace (-e inject): the open or a read of an area's list
failing with EIO, its lock calls answered ENOLCK, EOPNOTSUPP or EDEADLK,
the close of the master list failing, a file system without unnamed files
(O_TMPFILE answering EINVAL), and no descriptor left for the fresh list's
second one. Each row checks the report, the exit code, and whether the
previous list stays or the new one is made as a run without the fault
makes it.
"""
import os
import subprocess
import time
import unittest

import support
from faults_test import PREVIOUS, area_host, entries
from replacement_test import CALL, trace_file

LIST = "FILES/AREA1.BBS"
WINDOW = 0.6  # seconds: longer than palvorn's window for a list just changed
# More than one read window (128 KiB) of lines, so that a read fails inside the list.
BIG_LIST = entries(6000)


def traced_run(test, cwd, injections=(), paths=(), speed=None, preexec_fn=None):
    """palvorn run in cwd under strace, the injections made (strace's
    inject= expressions); paths, if given, limit the trace and the
    injections to the calls on those files. With a speed, palvorn's clock
    is libfaketime's, that many times faster: never for an injection
    counted among all of a run's calls, since libfaketime's own files make
    a number of calls that varies from run to run. Returns the finished
    process and its calls as (name, arguments, result)."""
    if not support.strace_works():
        test.skipTest("strace cannot trace here")
    trace = trace_file(test)
    command = support.strace_prefix(trace, "openat,read,fcntl,close",
                                     support.faketime_env(speed=speed) if speed else None)
    for path in paths:
        command += ["-P", path]
    for injection in injections:
        command += ["-e", "inject=" + injection]
    env = support.without_leak_check(dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb"))
    result = subprocess.run(command + [support.PALVORN], cwd=cwd, env=env, capture_output=True,
                            timeout=120, preexec_fn=preexec_fn)
    with open(trace) as f:
        calls = [(m[1], m[2], int(m[3])) for m in map(CALL.match, f) if m]
    return result, calls


def nth(calls, name, test, start=0):
    """Which call named name (counted from 1, as strace's when= counts) is
    the first from index start on for which test(arguments, result) holds."""
    count = 0
    for i, (call, arguments, rc) in enumerate(calls):
        if call == name:
            count += 1
            if i >= start and test(arguments, rc):
                return count
    raise AssertionError("no such %s call in %s" % (name, calls[start:]))


def unnamed_open(calls):
    return "openat:error=EINVAL:when=%d" % nth(calls, "openat", lambda a, rc: "O_TMPFILE" in a)


def second_descriptor_refused(calls):
    return "fcntl:error=EMFILE:when=%d" % nth(calls, "fcntl", lambda a, rc: "F_DUPFD" in a)


def master_list_close(calls):
    """The close of the fresh list's handle: the descriptor that the
    O_TMPFILE open answered (the file has no path to trace it by)."""
    made = next(i for i, (name, arguments, rc) in enumerate(calls)
                if name == "openat" and "O_TMPFILE" in arguments)
    fd = str(calls[made][2])
    return "close:error=EIO:when=%d" % nth(calls, "close", lambda a, rc: a == fd, made)


def refused_opens(calls):
    return sum(1 for n, a, rc in calls if n == "openat" and LIST in a and rc < 0)


def refused_locks(calls):
    return sum(1 for n, a, rc in calls if n == "fcntl" and "F_OFD_SETLK" in a
               and "F_UNLCK" not in a and rc < 0)


REPORTED = "■ Error opening file: FILES\\AREA1.BBS\n"
SHARE_ERROR = "■ Read error: FILES\\AREA1.BBS (Share error)\n"
REWRITE_REFUSED = "■ Error in attempting re-write of file: MASTER.LST\n"

# what; injections, as made (str) or made from a rehearsal's calls; the
# paths they are limited to; the console's last line (None: the run
# completes with the list a run without the fault makes), the report on
# standard output, the exit code; a check of the faulty run's calls.
ROWS = [
    ("the list's open: EIO, a list there but unreadable now", ["openat:error=EIO"], [LIST],
     REPORTED, b"", 1, (refused_opens, 2 + 60)),  # the first look, the test, 60 attempts
    ("a read inside the list: EIO", ["read:error=EIO:when=2"], [LIST],
     None, b"Runtime error 162 at read of FILES\\AREA1.BBS.\n", 162, None),
    ("the list's locks: ENOLCK, a file system without locks", ["fcntl:error=ENOLCK"], [LIST],
     None, b"", 0, None),
    ("the list's locks: EOPNOTSUPP", ["fcntl:error=EOPNOTSUPP"], [LIST], None, b"", 0, None),
    ("the list's locks: EDEADLK, no held lock but a failed one", ["fcntl:error=EDEADLK"],
     [LIST], SHARE_ERROR, b"", 1, (refused_locks, 60)),
    ("the master list's close: EIO", [master_list_close], [],
     None, b"Runtime error 162 at close of MASTER.LST.\n", 162, None),
    ("no unnamed files: O_TMPFILE answers EINVAL", [unnamed_open], [], None, b"", 0, None),
    ("no second descriptor for the fresh list: EMFILE", [second_descriptor_refused], [],
     REWRITE_REFUSED, b"", 1, None),
    ("no unnamed files, and no second descriptor for the hidden one",
     [unnamed_open, second_descriptor_refused], [], REWRITE_REFUSED, b"", 1, None),
]


class InjectedFaults(unittest.TestCase):
    def test_each_fault_is_reported_or_weathered_and_the_previous_list_kept(self):
        made = area_host(self, [BIG_LIST], previous=None)
        clean = support.run(made.dir)
        self.assertEqual(clean.returncode, 0, clean.stderr)
        new_list = support.undated(made.read("MASTER.LST"))
        # A list changed within palvorn's window is read a second time: the
        # rehearsal's calls are counted on lists as old as the faulty run's.
        time.sleep(WINDOW)
        _, rehearsal = traced_run(self, made.dir)
        for what, injections, paths, console, report, code, check in ROWS:
            with self.subTest(what):
                host = area_host(self, [BIG_LIST])
                before = sorted(os.listdir(host.dir))
                if not all(isinstance(i, str) for i in injections):
                    time.sleep(WINDOW)
                injections = [i if isinstance(i, str) else i(rehearsal) for i in injections]
                # The waits of the retries pass 120 times faster.
                result, calls = traced_run(self, host.dir, injections, paths,
                                           speed=120 if paths else None)
                self.assertEqual(result.stdout, report)
                self.assertEqual(result.returncode, code, result.stderr[-300:])
                self.assertEqual(sorted(os.listdir(host.dir)), before)
                if check:
                    self.assertEqual(check[0](calls), check[1])
                if code == 0:
                    self.assertEqual(support.undated(host.read("MASTER.LST")), new_list)
                    self.assertIn(b"Palvorn complete!", result.stderr)
                    continue
                self.assertEqual(host.read("MASTER.LST"), PREVIOUS)
                if console is not None:
                    self.assertTrue(result.stderr.decode().endswith(console), result.stderr[-300:])

    def test_a_new_list_made_under_a_hidden_name_has_the_mode_of_a_new_file(self):
        """Where the file system has no unnamed files, the new list is a
        hidden file from the start, created as every new file is: mode
        0666 under the umask."""
        made = area_host(self, [entries(3)], previous=None)
        _, rehearsal = traced_run(self, made.dir)
        for umask in (0o022, 0o027, 0o002):
            with self.subTest(umask=oct(umask)):
                host = area_host(self, [entries(3)], previous=None)
                result, calls = traced_run(self, host.dir, [unnamed_open(rehearsal)],
                                           preexec_fn=lambda: os.umask(umask))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue([c for c in calls if c[0] == "openat" and "/.MASTER.LST." in c[1]
                                 and "O_CREAT" in c[1] and c[2] >= 0], "no hidden list made")
                self.assertEqual(os.stat(host.path("MASTER.LST")).st_mode & 0o7777,
                                 0o666 & ~umask)
                self.assertEqual(sorted(os.listdir(host.dir)),
                                 ["FILES", "MASTER.LST", "PALVORN.CFG", "data"])


if __name__ == "__main__":
    unittest.main()

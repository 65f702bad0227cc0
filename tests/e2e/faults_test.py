"""Faults made for real on the built palvorn: a full disk under the list, a
console that breaks off mid-run, inputs that are directories, devices or
FIFOs, 150 areas under a limit of 32 open files, a list the host changes
between two areas, a break or a termination in a lock wait, in a long copy,
in a console write that cannot go on and in the open of an output FIFO that
nobody reads, and two runs at once on the same list.
Each checks the message, the exit code, the previous list and that no
temporary list is left behind.
Run: PALVORN=build/palvorn /usr/bin/python3 -m unittest tests/e2e/faults_test.py
"""

import contextlib
import fcntl
import os
import resource
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

import support

RECORD = support.make_farea.RECORD_SIZE
PREVIOUS = b"previous list\r\n" + bytes(range(256))
NO_FILES = b"\r\nNo files in this area!\r\n\r\nTotal files in this area: 0\r\n"
SMALL_LIST = (b"EDITOR.ZIP     52000  Small full-screen text editor\r\n"
              b"                      for plain text files\r\n"
              b"SORTIT.ZIP    148213  Sorts lines of text files\r\n")


def entries(count, start=0):
    """count list lines of about 50 bytes, each an entry of its number's size."""
    return b"".join(b"FILE%06d.ZIP %7d  A file of the area, number %d\r\n" % (i, i, i)
                    for i in range(start, start + count))


def area_host(test, lists, previous=PREVIOUS):
    """A host whose area n (from 1) has the list lists[n - 1]: bytes are the
    list's content (written as FILES/AREAn.BBS), a str is the path the
    record names as it is. A previous MASTER.LST unless previous is None."""
    host = support.Host(test)
    host.config(areas=range(1, len(lists) + 1))
    records = []
    for n, content in enumerate(lists, start=1):
        if isinstance(content, bytes):
            host.write("FILES/AREA%d.BBS" % n, content)
            content = "FILES\\AREA%d.BBS" % n
        records.append((b"Area %d" % n, content.encode(), 0))
    host.farea(records)
    if previous is not None:
        host.write("MASTER.LST", previous)
    return host


def palvorn_env(extra=None):
    env = dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb")
    env.update(extra or {})
    return env


def start(test, cwd, env=None, stderr=subprocess.PIPE, args=()):
    """palvorn running in cwd, standard output piped, the console piped
    unless stderr says where it goes."""
    process = subprocess.Popen([support.PALVORN, *args], cwd=cwd, env=palvorn_env(env),
                               stdout=subprocess.PIPE, stderr=stderr)

    def stop():
        if process.poll() is None:
            process.kill()
        process.wait()
        process.stdout.close()
        if process.stderr:
            process.stderr.close()
    test.addCleanup(stop)
    return process




def wait_until(condition, timeout=30, what="the condition"):
    end = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.002)


def lock_holder(path):
    """The process that holds a lock on any byte of path, or None. Asks
    without taking a lock (F_GETLK), so palvorn is never disturbed."""
    layout = "hhqqi"
    with open(path, "rb") as f:
        query = struct.pack(layout, fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0) + bytes(4)
        answer = struct.unpack(layout, fcntl.fcntl(f, fcntl.F_GETLK, query)[:struct.calcsize(layout)])
    return None if answer[0] == fcntl.F_UNLCK else answer[4]


def can_lock_at_once(path):
    """True when a host can lock the whole of path without waiting."""
    with open(path, "r+b") as f:
        try:
            fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            return False
        fcntl.lockf(f, fcntl.LOCK_UN)
        return True


# The host as a second process: locks START:LENGTH of a file exclusively,
# says "locked", and lets go when its standard input ends or gets a line.
PEER = r"""
import fcntl, sys
f = open(sys.argv[1], "r+b")
fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB, int(sys.argv[3]), int(sys.argv[2]), 0)
print("locked", flush=True)
sys.stdin.readline()
"""


def hold_lock(test, path, offset, length):
    """A peer holding bytes offset..offset+length-1 of path; returns the
    routine that makes it let go."""
    peer = subprocess.Popen(["/usr/bin/python3", "-c", PEER, path, str(offset), str(length)],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def release():
        if not peer.stdin.closed:
            peer.stdin.close()
            peer.wait(10)
            peer.stdout.close()
    test.addCleanup(release)
    test.assertEqual(peer.stdout.readline(), b"locked\n")
    return release


class FaultTest(unittest.TestCase):
    def assertLeftAsBefore(self, directory):
        """The previous list byte for byte, and no temporary list beside it."""
        with open(os.path.join(directory, "MASTER.LST"), "rb") as f:
            self.assertEqual(f.read(), PREVIOUS)
        self.assertEqual([n for n in os.listdir(directory) if n.startswith(".MASTER.LST.")], [])


# The master list's buffer: the list goes to its file a block of this size
# at a time, and the rest at the close.
LIST_BLOCK = 256 * 1024


class DiskFull(FaultTest):
    """The master list outgrows its disk: on a 64 KiB tmpfs when this runs
    as root, and under a 64 KiB file size limit (ulimit -f; palvorn ignores
    SIGXFSZ itself, so the write fails with EFBIG) on the file system of the
    temporary directory for everyone, and on a tmpfs and a FUSE file system
    without unnamed files when this runs as root. A list of more than one
    block fails in a block's write, one of less than a block (but more than
    the 64 KiB the disk takes) in the last block, written at the close."""

    def mounted_tmpfs(self, host):
        out = host.path("out")
        os.mkdir(out)
        support.mount_small_tmpfs(self, out)
        return out, None

    def file_size_limit(self, host):
        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (64 * 1024, 64 * 1024))
        return host.dir, limit

    def file_size_limit_on_tmpfs(self, host):
        out = host.path("out")
        os.mkdir(out)
        support.mount_small_tmpfs(self, out, size="16m")
        return out, self.file_size_limit(host)[1]

    def file_size_limit_on_fuse(self, host):
        out = host.path("out")
        os.mkdir(out)
        return support.mount_fuse(self, out), self.file_size_limit(host)[1]

    def test_the_list_cannot_be_stored_and_the_previous_list_stays(self):
        line = len(entries(1))
        more_than_a_block, less_than_a_block = 2 * LIST_BLOCK // line, LIST_BLOCK // 2 // line
        cases = [(self.mounted_tmpfs, more_than_a_block, "write"),
                 (self.file_size_limit, more_than_a_block, "write"),
                 (self.file_size_limit, less_than_a_block, "close"),
                 (self.file_size_limit_on_tmpfs, more_than_a_block, "write"),
                 (self.file_size_limit_on_fuse, more_than_a_block, "write"),
                 (self.file_size_limit_on_fuse, less_than_a_block, "close")]
        for how, lines, site in cases:
            with self.subTest(how=how.__name__, at=site):
                host = support.Host(self)
                big = host.write("FILES/BIG.BBS", entries(lines))
                self.assertGreater(os.path.getsize(big), 64 * 1024)
                host.farea([(b"Area 1", big.encode(), 0)])
                cwd, preexec = how(host)
                with open(os.path.join(cwd, "PALVORN.CFG"), "wb") as f:
                    f.write(support.crlf(b"full disk", b"", host.path("data").encode(), b"", b"1"))
                with open(os.path.join(cwd, "MASTER.LST"), "wb") as f:
                    f.write(PREVIOUS)
                result = support.run(cwd, preexec_fn=preexec, timeout=60)
                self.assertEqual(result.stdout,
                                 b"Runtime error 101 at %s of MASTER.LST.\n" % site.encode())
                self.assertEqual(result.returncode, 101)
                self.assertIn("Now processing file area [1]: Area 1\n", result.stderr.decode())
                self.assertNotIn("complete", result.stderr.decode())
                self.assertLeftAsBefore(cwd)


class ConsoleBreaksOff(FaultTest):
    """The console's reader goes away in the middle of the run (the console
    at the start of a run on /dev/full or closed: driver_test.py)."""

    def test_a_console_pipe_closed_mid_run_ends_with_the_report(self):
        host = area_host(self, [SMALL_LIST, SMALL_LIST])
        release = hold_lock(self, host.path("data/FAREA.DAT"), RECORD, RECORD)
        palvorn = start(self, host.dir)
        support.read_until(palvorn.stderr, b"     Now processing file #     2\n")
        palvorn.stderr.close()  # the reader is gone; the next console write fails (EPIPE)
        release()
        self.assertEqual(palvorn.wait(30), 31)
        self.assertEqual(palvorn.stdout.read(), b"Runtime error 031 at console output.\n")
        self.assertLeftAsBefore(host.dir)


class UnusableInputs(FaultTest):
    """Inputs that are not the regular files they should be: an area without
    a usable list gets "No files in this area!", an unusable FAREA.DAT is
    retried as a refused open and then reported; nothing hangs."""

    def test_a_list_that_cannot_be_read_is_an_area_without_files(self):
        fifo_dir = support.Host(self)
        fifo = fifo_dir.path("LIST.FIFO")
        os.mkfifo(fifo)
        cases = [("a directory", "DATA"), ("/dev/zero", "/dev/zero"), ("/dev/tty", "/dev/tty"),
                 ("/dev/null", "/dev/null"), ("a FIFO", fifo)]
        for what, path in cases:
            with self.subTest(what):
                host = area_host(self, [path])
                result = subprocess.run([support.PALVORN], cwd=host.dir, env=palvorn_env(),
                                        capture_output=True, timeout=30)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("Now processing file area [1]: Area 1\n"
                              "      No files in this area!\n", result.stderr.decode())
                self.assertIn(NO_FILES, host.read("MASTER.LST"))

    @support.skip_unless_faketime()
    def test_a_list_that_is_there_but_cannot_be_opened_is_waited_for_then_reported(self):
        """A file that refuses the open as busy is taken to be held by the
        host: the shared open waits through its retries, then stops."""
        host = area_host(self, [SMALL_LIST])
        os.chmod(host.path("FILES/AREA1.BBS"), 0)
        # The clock is set for palvorn alone: a libfaketime loaded into
        # setpriv, as root, would keep its state from the user palvorn becomes.
        faketime = ["%s=%s" % entry for entry in support.faketime_env(speed=120).items()]
        command = self.unprivileged(host)
        command[-1:-1] = ["env", *faketime]
        result = subprocess.run(command, cwd=host.dir, env=palvorn_env(),
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertTrue(result.stderr.decode().endswith(
            "-" * 80 + "\n■ Error opening file: FILES\\AREA1.BBS\n"), result.stderr)
        self.assertEqual(host.read("MASTER.LST"), PREVIOUS)

    def unprivileged(self, host):
        """The command that runs palvorn as a user whom mode 000 keeps out.
        Root reads any file, so as root palvorn runs as nobody, the host's
        directory opened to everyone."""
        if os.geteuid() != 0:
            return [support.PALVORN]
        if not shutil.which("setpriv"):
            self.skipTest("running as root without setpriv to become nobody")
        os.chmod(host.dir, 0o777)
        os.chmod(host.path("MASTER.LST"), 0o666)
        return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", support.PALVORN]

    @support.skip_unless_faketime()
    def test_a_farea_that_is_a_directory_or_a_fifo_is_retried_then_reported(self):
        for what in ("a directory", "a FIFO"):
            with self.subTest(what):
                host = area_host(self, [SMALL_LIST])
                os.remove(host.path("data/FAREA.DAT"))
                if what == "a directory":
                    os.mkdir(host.path("data/FAREA.DAT"))
                else:
                    os.mkfifo(host.path("data/FAREA.DAT"))
                began = time.monotonic()
                result = support.run(host.dir, env=support.faketime_env(speed=120), timeout=60)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertTrue(result.stderr.decode().endswith(
                    "-" * 80 + "\n■ Unable to open file: FAREA.DAT!!\n"
                    "■ Looked for it in: DATA\\ (line 3 of PALVORN.CFG)\n"), result.stderr)
                # 60 waits of a second at 120 times the speed: half a second,
                # so the retries happened and took their time.
                self.assertGreater(time.monotonic() - began, 0.3)
                self.assertLeftAsBefore(host.dir)


class FewDescriptors(FaultTest):
    """Under a limit of 32 open files, 150 areas whose lists are found by a
    lookup without regard to case, which reads their directories: each
    directory is let go once read."""

    def test_150_areas_under_a_limit_of_32_descriptors(self):
        host = support.Host(self)
        host.config(areas=range(1, 151))
        host.farea([(b"Area %d" % n, b"FILES\\AREA%d.BBS" % n, 0) for n in range(1, 151)])
        for n in range(1, 151):
            host.write("files/Area%d.bbs" % n, b"F%d.ZIP %d\r\n" % (n, n))

        def limit():
            resource.setrlimit(resource.RLIMIT_NOFILE, (32, 32))
        result = support.run(host.dir, preexec_fn=limit, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr[-300:])
        self.assertNotIn(b"No files", result.stderr)
        self.assertIn(b"Overall number of files in list: 150\r\n", host.read("MASTER.LST"))


class ListChangedBetweenAreas(FaultTest):
    """Two areas name the same list; while palvorn waits on the second
    area's record (held by the host), the host truncates or extends the
    list. The second area must show the list as it is then, nothing of
    what was read of it before (the first copy stops at a Ctrl-Z with more
    of the file behind it)."""

    @support.skip_unless_faketime()
    def test_the_second_area_copies_the_list_as_changed(self):
        original = entries(40) + b"\x1aDOS padding after the end of the data"
        cases = [("truncated", entries(3)), ("appended", original + entries(7, start=40)),
                 ("emptied", b"")]
        for what, changed in cases:
            with self.subTest(what):
                host = area_host(self, ["FILES\\SAME.BBS", "FILES\\SAME.BBS"])
                same = host.write("FILES/SAME.BBS", original)
                release = hold_lock(self, host.path("data/FAREA.DAT"), RECORD, RECORD)
                palvorn = start(self, host.dir, env=support.faketime_env())
                support.read_until(palvorn.stderr, b"     Now processing file #    40\n")
                wait_until(lambda: lock_holder(same) is None, what="palvorn to let the list go")
                with open(same, "r+b") as f:  # the host rewrites its file in place
                    f.write(changed)
                    f.truncate()
                release()
                self.assertEqual(palvorn.wait(60), 0, palvorn.stderr.read())
                self.assertEqual(host.read("MASTER.LST"), self.made_from([original, changed]))

    def made_from(self, lists):
        """The master list of a run, at the same clock, on a host whose two
        areas have these two lists from the start."""
        host = area_host(self, lists, previous=None)
        result = support.run(host.dir, env=support.faketime_env())
        self.assertEqual(result.returncode, 0, result.stderr)
        return host.read("MASTER.LST")


class Stopped(FaultTest):
    """Break (SIGINT) and termination (SIGTERM, SIGHUP) while palvorn waits on
    the host's lock, while it copies a list of 300 MB under its own lock,
    and while a console write waits for a reader that has stalled. The run
    ends at once with 255 or 128 + the signal; the previous list stays, the
    temporary one goes, and the host can lock its list."""

    @classmethod
    def setUpClass(cls):
        cls.big = os.path.join(tempfile.mkdtemp(prefix="palvorn-e2e-"), "BIG.BBS")
        cls.addClassCleanup(shutil.rmtree, os.path.dirname(cls.big))
        chunk = entries(20000)
        with open(cls.big, "wb") as f:
            # Large enough that its copy, at some 1.5 GB/s, leaves the test
            # a good fifth of a second to stop palvorn in it.
            for _ in range(300 * 1024 * 1024 // len(chunk)):
                f.write(chunk)

    def test_break_and_termination_end_the_run_and_release_everything(self):
        cases = [("break in a lock wait", "wait", signal.SIGINT, 255),
                 ("break in a copy", "copy", signal.SIGINT, 255),
                 ("termination in a copy", "copy", signal.SIGTERM, 128 + signal.SIGTERM),
                 ("hang-up in a copy", "copy", signal.SIGHUP, 128 + signal.SIGHUP)]
        for what, where, sig, code in cases:
            with self.subTest(what), contextlib.ExitStack() as held:
                host = area_host(self, [self.big])
                if where == "wait":
                    held.callback(hold_lock(self, self.big, 0, 1))
                palvorn = start(self, host.dir)
                shown = support.read_until(palvorn.stderr, b"Now processing file area [1]: Area 1\n")
                if where == "wait":
                    time.sleep(0.3)  # into the waits between attempts
                else:
                    self.stop_in_the_copy(palvorn, host)
                palvorn.send_signal(sig)
                palvorn.send_signal(signal.SIGCONT)
                self.assertEqual(palvorn.wait(30), code)
                shown += palvorn.stderr.read()
                self.assertEqual(shown.endswith(b"^C\n"), sig == signal.SIGINT, shown[-200:])
                self.assertNotIn(b"complete", shown)
                self.assertEqual(palvorn.stdout.read(), b"")
                self.assertLeftAsBefore(host.dir)
                if where == "copy":  # palvorn held the list when it was stopped
                    self.assertTrue(can_lock_at_once(self.big))

    def stop_in_the_copy(self, palvorn, host):
        """Stops palvorn while it holds its lock on the list with part of the
        list copied."""
        wait_until(lambda: lock_holder(self.big) is not None, what="palvorn to lock the list")
        palvorn.send_signal(signal.SIGSTOP)
        self.assertIsNotNone(lock_holder(self.big), "the copy ended before palvorn was stopped")
        fresh = support.fresh_lists(palvorn.pid, host.dir)
        self.assertEqual(len(fresh), 1)
        self.assertLess(fresh[0], os.path.getsize(self.big))

    def test_break_and_termination_end_a_run_whose_fifo_has_no_reader(self):
        """The output is a FIFO that nobody reads: the open of it waits for
        a reader, and a break or a termination signal ends the wait."""
        for sig, code in ((signal.SIGINT, 255), (signal.SIGTERM, 128 + signal.SIGTERM)):
            with self.subTest(signal.Signals(sig).name):
                host = area_host(self, [SMALL_LIST], previous=None)
                os.mkfifo(host.path("OUT.LST"))
                palvorn = start(self, host.dir, args=["out.lst"])
                shown = support.read_until(palvorn.stderr, b"Sending output to file: OUT.LST\n")
                time.sleep(0.2)  # into the open that waits for a reader
                palvorn.send_signal(sig)
                try:
                    self.assertEqual(palvorn.wait(10), code)
                except subprocess.TimeoutExpired:
                    self.fail("palvorn went on waiting for a reader of its FIFO")
                shown += palvorn.stderr.read()
                self.assertEqual(shown.endswith(b"^C\n"), sig == signal.SIGINT, shown[-200:])
                self.assertEqual(palvorn.stdout.read(), b"")
                self.assertEqual(sorted(os.listdir(host.dir)),
                                 ["FILES", "OUT.LST", "PALVORN.CFG", "data"])

    def test_break_and_termination_end_a_run_whose_console_is_blocked(self):
        # The console is a pipe whose reader has stopped reading (a stalled
        # log collector). It is full just before the area's counter line,
        # which palvorn writes while it holds its lock on the list; or it
        # has room for less than the "^C" of a break that comes in the copy.
        shown = support.run(area_host(self, [SMALL_LIST], previous=None).dir).stderr
        header = b"Now processing file area [1]: Area 1\n"
        cases = [("counter line", SMALL_LIST, shown.index(b"     Now processing file #") + 1,
                  signal.SIGTERM, 128 + signal.SIGTERM),
                 ("counter line", SMALL_LIST, shown.index(b"     Now processing file #") + 1,
                  signal.SIGINT, 255),
                 ("^C of a break", self.big, shown.index(header) + len(header) + 2,
                  signal.SIGINT, 255)]
        for blocked, listed, taken, sig, code in cases:
            with self.subTest(blocked=blocked, signal=signal.Signals(sig).name):
                host = area_host(self, [listed])
                listed = host.path("FILES/AREA1.BBS") if isinstance(listed, bytes) else listed
                reader, writer = os.pipe()
                self.addCleanup(os.close, reader)
                os.write(writer, b"x" * (fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, 4096) - taken))
                palvorn = start(self, host.dir, stderr=writer)
                os.close(writer)
                wait_until(lambda: lock_holder(listed) is not None, what="palvorn to lock the list")
                if listed == self.big:
                    palvorn.send_signal(signal.SIGSTOP)  # in the copy, the console not yet full
                else:
                    time.sleep(0.2)  # into the write that waits for room
                palvorn.send_signal(sig)
                palvorn.send_signal(signal.SIGCONT)
                try:
                    self.assertEqual(palvorn.wait(10), code)
                except subprocess.TimeoutExpired:
                    self.fail("palvorn went on waiting for its console, holding the list "
                              "locked: %s" % lock_holder(listed))
                self.assertEqual(palvorn.stdout.read(), b"")
                self.assertLeftAsBefore(host.dir)
                self.assertTrue(can_lock_at_once(listed))


class TwoRunsAtOnce(FaultTest):
    """Two palvorn runs on the same host and the same output name, both
    held at the host's lock on the list with their lists half made, then
    let go together. Both complete; the list left is the whole list of one
    of them (their clocks differ, so their lists do)."""

    @support.skip_unless_faketime()
    def test_both_complete_and_the_list_is_one_of_theirs(self):
        clocks = ("@1993-03-09 16:05:00", "@1994-07-01 08:30:00")
        host = area_host(self, [entries(2000)])
        release = hold_lock(self, host.path("FILES/AREA1.BBS"), 0, 1)
        runs = [start(self, host.dir, env=support.faketime_env(clock)) for clock in clocks]
        for palvorn in runs:
            support.read_until(palvorn.stderr, b"Now processing file area [1]: Area 1\n")
        for palvorn in runs:
            self.assertEqual(len(support.fresh_lists(palvorn.pid, host.dir)), 1)
        release()
        for palvorn in runs:
            self.assertEqual(palvorn.wait(60), 0, palvorn.stderr.read())
        left = host.read("MASTER.LST")
        alone = []
        for clock in clocks:
            self.assertEqual(support.run(host.dir, env=support.faketime_env(clock)).returncode, 0)
            alone.append(host.read("MASTER.LST"))
        self.assertNotEqual(alone[0], alone[1])
        self.assertIn(left, alone)
        self.assertEqual(sorted(os.listdir(host.dir)), ["FILES", "MASTER.LST", "PALVORN.CFG",
                                                        "data"])


if __name__ == "__main__":
    unittest.main()

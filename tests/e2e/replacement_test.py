"""How the master list replaces the previous one, seen from outside: the
order of the calls under strace (the fresh list flushed before it is
named and renamed over the old one, the directory flushed after; nothing
of the kind for NUL), the same on a file system without unnamed files
(a FUSE mount, when this runs as root), a flush that fails (injected by
strace) reported as a failed write with the previous list kept, and a run
killed with SIGKILL mid-copy that leaves the directory exactly as it was.
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import unittest

import support
from faults_test import PREVIOUS, SMALL_LIST, area_host, entries, lock_holder, start, wait_until

TRACED = "fsync,fdatasync,rename,renameat,renameat2,linkat,openat,fcntl"
CALL = re.compile(r"^\d+ +(\w+)\((.*)\) += (-?\d+)")


def traced(test, cwd, args=(), inject=None):
    """palvorn run in cwd under strace; returns the finished process and the
    calls it made, as (name, arguments, result) in order."""
    if support.STRACE is None:
        test.skipTest("strace is not installed")
    out = tempfile.mkdtemp(prefix="palvorn-trace-")
    test.addCleanup(shutil.rmtree, out, True)
    trace = os.path.join(out, "trace")
    command = support.strace_prefix(trace, TRACED)
    command += ["-e", "inject=" + inject] if inject else []
    env = support.without_leak_check(dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb"))
    result = subprocess.run(command + [support.PALVORN, *args], cwd=cwd, env=env,
                            capture_output=True, timeout=120)
    with open(trace) as f:
        calls = [m.groups() for m in map(CALL.match, f) if m]
    return result, [(name, arguments, int(rc)) for name, arguments, rc in calls]


def first(calls, test, what, after=-1):
    """The index of the first call after index after for which test holds."""
    for i in range(after + 1, len(calls)):
        if test(*calls[i]):
            return i
    raise AssertionError("no %s after call %d in %s" % (what, after, calls[after + 1:]))


class Replacement(unittest.TestCase):
    def assertFlushedBeforeRenamed(self, calls, directory, unnamed):
        """The fresh list created in directory (unnamed, or under a hidden
        name), flushed, named (unnamed only), renamed over MASTER.LST; then
        the directory opened and flushed."""
        if unnamed:
            made = first(calls, lambda n, a, rc: n == "openat" and "O_TMPFILE" in a and rc >= 0,
                         "unnamed fresh list")
        else:
            made = first(calls, lambda n, a, rc: n == "openat" and "O_TMPFILE" in a
                         and rc == -1, "refused unnamed file")
            made = first(calls, lambda n, a, rc: n == "openat" and '/.MASTER.LST.' in a
                         and "O_EXCL" in a and rc >= 0, "hidden fresh list", made)
        fresh = {calls[made][2]}
        for name, arguments, rc in calls[made:]:
            fd = arguments.split(",")[0]
            if name == "fcntl" and "F_DUPFD" in arguments and int(fd) in fresh:
                fresh.add(rc)
        synced = first(calls, lambda n, a, rc: n == "fsync" and int(a) in fresh and rc == 0,
                       "flush of the fresh list", made)
        if unnamed:
            link = first(calls, lambda n, a, rc: n == "linkat" and rc == 0, "link")
            self.assertLess(synced, link, "named before it was flushed")
            self.assertIn(int(re.search(r"/proc/self/fd/(\d+)", calls[link][1]).group(1)), fresh)
            hidden = re.findall(r'"([^"]*)"', calls[link][1])[1]
        else:
            self.assertFalse([c for c in calls if c[0] == "linkat"])
            hidden = re.findall(r'"([^"]*)"', calls[made][1])[0]
        self.assertEqual(os.path.dirname(os.path.normpath(os.path.join(directory, hidden))),
                         directory)
        self.assertTrue(os.path.basename(hidden).startswith(".MASTER.LST."), hidden)
        renamed = first(calls, lambda n, a, rc: n.startswith("rename") and rc == 0, "rename")
        self.assertLess(synced, renamed, "renamed before it was flushed")
        self.assertEqual([os.path.join(directory, name)
                          for name in re.findall(r'"([^"]*)"', calls[renamed][1])],
                         [os.path.join(directory, hidden), os.path.join(directory, "MASTER.LST")])
        opened = first(calls, lambda n, a, rc: n == "openat" and "O_DIRECTORY" in a
                       and "O_NONBLOCK" not in a, "directory", renamed)
        self.assertEqual(os.path.normpath(os.path.join(
            directory, re.findall(r'"([^"]*)"', calls[opened][1])[0])), directory)
        first(calls, lambda n, a, rc: n == "fsync" and int(a) == calls[opened][2] and rc == 0,
              "flush of the directory", opened)

    def test_the_list_is_flushed_before_it_replaces_the_old_one(self):
        host = area_host(self, [SMALL_LIST, entries(3000)])
        result, calls = traced(self, host.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFlushedBeforeRenamed(calls, host.dir, unnamed=True)
        self.assertEqual(sorted(os.listdir(host.dir)), ["FILES", "MASTER.LST", "PALVORN.CFG",
                                                        "data"])
        self.assertIn(b"SORTIT.ZIP", host.read("MASTER.LST"))

        result, calls = traced(self, host.dir, ["NUL"])  # the bit bucket: nothing to flush
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([c for c in calls if c[0] in ("fsync", "fdatasync", "linkat")
                          or c[0].startswith("rename")], [])
        self.assertTrue([c for c in calls if c[0] == "openat" and '"/dev/null"' in c[1]])

    def test_without_unnamed_files_the_hidden_fresh_list_stands_in(self):
        # bindfs (FUSE) refuses O_TMPFILE with EOPNOTSUPP, as FUSE file
        # systems do; mounting it needs root and /dev/fuse.
        if os.geteuid() != 0 or not shutil.which("bindfs") or not os.path.exists("/dev/fuse"):
            self.skipTest("needs root, /dev/fuse and bindfs to mount a FUSE file system")
        backing = area_host(self, [SMALL_LIST])
        mount = tempfile.mkdtemp(prefix="palvorn-fuse-")
        self.addCleanup(os.rmdir, mount)
        mounted = subprocess.run(["bindfs", backing.dir, mount], capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("bindfs could not mount: %r" % mounted.stderr)
        self.addCleanup(subprocess.run, ["umount", mount], check=True)
        result, calls = traced(self, mount)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFlushedBeforeRenamed(calls, mount, unnamed=False)
        refused = [c for c in calls if c[0] == "openat" and "O_TMPFILE" in c[1]]
        self.assertEqual(len(refused), 1)
        self.assertEqual(sorted(os.listdir(mount)), ["FILES", "MASTER.LST", "PALVORN.CFG", "data"])
        self.assertIn(b"SORTIT.ZIP", backing.read("MASTER.LST"))

    def test_a_flush_that_fails_is_a_failed_write_and_keeps_the_old_list(self):
        for errno_name, number in (("EIO", 162), ("ENOSPC", 101)):
            with self.subTest(errno_name):
                host = area_host(self, [SMALL_LIST])
                before = sorted(os.listdir(host.dir))
                result, calls = traced(self, host.dir, inject="fsync:error=" + errno_name)
                self.assertEqual(result.stdout,
                                 b"Runtime error %03d at write of MASTER.LST.\n" % number)
                self.assertEqual(result.returncode, number)
                self.assertNotIn(b"complete", result.stderr)
                self.assertEqual(host.read("MASTER.LST"), PREVIOUS)
                self.assertEqual(sorted(os.listdir(host.dir)), before)
                self.assertEqual([c for c in calls if c[0] == "linkat"
                                  or c[0].startswith("rename")], [])

    def test_a_run_killed_mid_copy_leaves_the_directory_as_it_was(self):
        host = area_host(self, [SMALL_LIST, entries(400000)])
        big = host.path("FILES", "AREA2.BBS")
        before = {name: os.stat(host.path(name)).st_mtime_ns for name in os.listdir(host.dir)}
        palvorn = start(self, host.dir)
        wait_until(lambda: lock_holder(big) is not None and
                   support.fresh_lists(palvorn.pid, host.dir) not in ([], [0]),
                   what="palvorn to copy part of the big list")
        palvorn.send_signal(signal.SIGSTOP)
        fresh = support.fresh_lists(palvorn.pid, host.dir)
        self.assertEqual(len(fresh), 1)
        self.assertLess(fresh[0], os.path.getsize(big), "the copy ended before the stop")
        palvorn.send_signal(signal.SIGKILL)
        self.assertEqual(palvorn.wait(30), -signal.SIGKILL)
        after = {name: os.stat(host.path(name)).st_mtime_ns for name in os.listdir(host.dir)}
        self.assertEqual(after, before)
        self.assertEqual(host.read("MASTER.LST"), PREVIOUS)


if __name__ == "__main__":
    unittest.main()

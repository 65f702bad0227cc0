"""How the master list replaces the previous one, seen from outside: the
order of the calls under strace (the fresh list flushed before it is
named and renamed over the old one, the directory flushed after; nothing
of the kind for NUL), the same on a file system without unnamed files
(a FUSE mount, when this runs as root), a flush that fails (injected by
strace) reported as a failed write with the previous list kept, a run
killed with SIGKILL mid-copy that leaves the directory exactly as it was;
a break or termination signal at each step of the commit, whose exit code
says what became of the list; the owner and group kept; what a run killed
in the commit leaves, removed by the next; the ACL, extended attributes
and nodump flag kept; links, and a target renamed away.
"""
import fcntl
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

import support
from faults_test import (PREVIOUS, RECORD, SMALL_LIST, area_host, entries, hold_lock, lock_holder,
                         palvorn_env, start, wait_until)

COMPLETE = "■ Palvorn complete! MASTER.LST made in current directory. \n"

TRACED = "fsync,fdatasync,rename,renameat,renameat2,linkat,openat,fcntl,close"
CALL = re.compile(r"^\d+ +(\w+)\((.*)\) += (-?\d+)")
SIGNAL = re.compile(r"^\d+ +--- (SIG\w+) ")


def trace_file(test):
    """A file for strace's output in a directory of its own, removed after
    the test."""
    out = tempfile.mkdtemp(prefix="palvorn-trace-")
    test.addCleanup(shutil.rmtree, out, True)
    return os.path.join(out, "trace")


def traced(test, cwd, args=(), inject=None):
    """palvorn run in cwd under strace; returns the finished process and the
    calls it made, as (name, arguments, result) in order, with each signal
    it received in its place as ("signal", its name, 0)."""
    if support.STRACE is None:
        test.skipTest("strace is not installed")
    trace = trace_file(test)
    command = support.strace_prefix(trace, TRACED)
    command += ["-e", "inject=" + inject] if inject else []
    env = support.without_leak_check(dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb"))
    result = subprocess.run(command + [support.PALVORN, *args], cwd=cwd, env=env,
                            capture_output=True, timeout=120)
    calls = []
    with open(trace) as f:
        for line in f:
            call, sig = CALL.match(line), SIGNAL.match(line)
            if call:
                calls.append((call[1], call[2], int(call[3])))
            elif sig:
                calls.append(("signal", sig[1], 0))
    return result, calls


def first(calls, test, what, after=-1):
    """The index of the first call after index after for which test holds."""
    for i in range(after + 1, len(calls)):
        if test(*calls[i]):
            return i
    raise AssertionError("no %s after call %d in %s" % (what, after, calls[after + 1:]))


class Replacement(unittest.TestCase):
    def assertFlushedBeforeRenamed(self, calls, directory, unnamed):
        """The fresh list created in the target's directory (unnamed, or
        under a hidden name), flushed, named (unnamed only), renamed over
        MASTER.LST; then the directory opened and flushed: every step
        relative to the one descriptor of that directory, held throughout,
        which the walk opened from its parent as "directory"'s last
        component (or the current directory itself)."""
        if unnamed:
            made = first(calls, lambda n, a, rc: n == "openat" and "O_TMPFILE" in a and rc >= 0,
                         "unnamed fresh list")
        else:
            made = first(calls, lambda n, a, rc: n == "openat" and "O_TMPFILE" in a
                         and rc == -1, "refused unnamed file")
            made = first(calls, lambda n, a, rc: n == "openat" and '".MASTER.LST.' in a
                         and "O_EXCL" in a and rc >= 0, "hidden fresh list", made)
        held = calls[made][1].split(",")[0]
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
            self.assertEqual(calls[link][1].split(", ")[2], held)
            hidden = re.findall(r'"([^"]*)"', calls[link][1])[1]
        else:
            self.assertFalse([c for c in calls if c[0] == "linkat"])
            hidden = re.findall(r'"([^"]*)"', calls[made][1])[0]
        self.assertTrue(hidden.startswith(".MASTER.LST."), hidden)
        renamed = first(calls, lambda n, a, rc: n.startswith("rename") and rc == 0, "rename")
        self.assertLess(synced, renamed, "renamed before it was flushed")
        self.assertEqual(calls[renamed][1], '%s, "%s", %s, "MASTER.LST"' % (held, hidden, held))
        opened = first(calls, lambda n, a, rc: n == "openat" and "O_DIRECTORY" in a
                       and "O_NONBLOCK" not in a, "directory", renamed)
        self.assertEqual(calls[opened][1].split(", ")[:2], [held, '"."'])
        first(calls, lambda n, a, rc: n == "fsync" and int(a) == calls[opened][2] and rc == 0,
              "flush of the directory", opened)
        self.assertFalse([c for c in calls[made:renamed] if c[0] == "close" and c[1] == held])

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
        # systems do.
        backing = area_host(self, [SMALL_LIST])
        mount = support.mount_fuse(self, backing.dir)
        result, calls = traced(self, mount)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFlushedBeforeRenamed(calls, mount, unnamed=False)
        refused = [c for c in calls if c[0] == "openat" and "O_TMPFILE" in c[1]]
        self.assertEqual(len(refused), 1)
        self.assertEqual(sorted(os.listdir(mount)), ["FILES", "MASTER.LST", "PALVORN.CFG", "data"])
        self.assertIn(b"SORTIT.ZIP", backing.read("MASTER.LST"))
        # Killed before the commit, the run leaves its hidden list; the next
        # run removes it.
        result, calls = traced(self, mount, inject="fsync:signal=SIGKILL")
        self.assertEqual(result.returncode, -signal.SIGKILL)
        self.assertEqual(len(hidden_lists(mount)), 1, os.listdir(mount))
        self.assertEqual(support.run(mount).returncode, 0)
        self.assertEqual(sorted(os.listdir(mount)), ["FILES", "MASTER.LST", "PALVORN.CFG", "data"])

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


def hidden_lists(directory):
    return sorted(n for n in os.listdir(directory) if n.startswith(".MASTER.LST."))


class SignalInTheCommit(unittest.TestCase):
    """A break or termination signal that arrives as a step of the commit is
    made (strace sends it when the call is entered; the call itself goes
    on): until the rename has succeeded the run ends with 255 or 128 + n and
    the previous list; from the rename on the run has completed, with its
    completion message and 0. Either way nothing is left beside the list."""

    def test_the_exit_code_says_what_became_of_the_list(self):
        steps = [("the list's flush", "fsync", 1, False), ("the link", "linkat", 1, False),
                 ("the rename", "renameat", 1, True), ("the directory's flush", "fsync", 2, True)]
        codes = {signal.SIGINT: 255, signal.SIGTERM: 143, signal.SIGHUP: 129}
        for step, call, when, replaced in steps:
            for sig, code in codes.items():
                with self.subTest(step=step, signal=sig.name):
                    host = area_host(self, [SMALL_LIST])
                    before = sorted(os.listdir(host.dir))
                    result, calls = traced(self, host.dir,
                                           inject="%s:signal=%s:when=%d" % (call, sig.name, when))
                    made = [c[0] for c in calls if c[0] in (call, "signal")]
                    self.assertEqual(made[when - 1:when + 1], [call, "signal"], calls)
                    shown = result.stderr.decode()
                    if replaced:
                        self.assertEqual(result.returncode, 0, shown)
                        self.assertTrue(shown.endswith(COMPLETE + "\n"), shown[-200:])
                        self.assertIn(b"SORTIT.ZIP", host.read("MASTER.LST"))
                    else:
                        self.assertEqual(result.returncode, code, shown)
                        self.assertNotIn("complete", shown)
                        self.assertEqual(shown.endswith("^C\n"), sig == signal.SIGINT, shown[-200:])
                        self.assertEqual(host.read("MASTER.LST"), PREVIOUS)
                    self.assertEqual(result.stdout, b"")
                    self.assertEqual(sorted(os.listdir(host.dir)), before)

    def test_after_the_rename_a_stalled_or_lost_console_does_not_fail_the_run(self):
        """The completion message meets a console that takes nothing more (a
        stalled log collector: a full pipe) or is gone (a hung-up terminal:
        a pipe whose reader has closed, with SIGHUP at the rename). The run
        has completed all the same: 0, without a report, and it does not
        wait for the console for more than a moment."""
        shown = support.run(area_host(self, [SMALL_LIST], previous=None).dir).stderr
        before_completion = shown.rindex(b"\n" + b"-" * 80)
        for console in ("stalled", "gone"):
            with self.subTest(console=console):
                host = area_host(self, [SMALL_LIST])
                old = os.stat(host.path("MASTER.LST")).st_ino
                reader, writer = os.pipe()
                if console == "stalled":  # room for all but the completion message
                    size = fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, 4096)
                    os.write(writer, b"x" * (size - before_completion))
                    inject = "renameat:signal=SIGTERM"
                else:  # the reader goes once the list is in place
                    inject = "renameat:signal=SIGHUP:delay_exit=2000000"
                command = support.strace_prefix(trace_file(self), "renameat")
                command += ["-e", "inject=" + inject]
                palvorn = subprocess.Popen(command + [support.PALVORN], cwd=host.dir,
                                           env=support.without_leak_check(palvorn_env()),
                                           stdout=subprocess.PIPE, stderr=writer)
                os.close(writer)
                if console == "gone":
                    wait_until(lambda: os.stat(host.path("MASTER.LST")).st_ino != old,
                               what="the rename")
                    os.close(reader)
                try:
                    self.assertEqual(palvorn.wait(10), 0)
                except subprocess.TimeoutExpired:
                    palvorn.kill()
                    palvorn.wait()
                    self.fail("the completed run went on waiting for its console")
                finally:
                    if console == "stalled":
                        os.close(reader)
                self.assertEqual(palvorn.stdout.read(), b"")
                palvorn.stdout.close()
                self.assertIn(b"SORTIT.ZIP", host.read("MASTER.LST"))
                self.assertEqual(hidden_lists(host.dir), [])


class KilledInTheCommit(unittest.TestCase):
    def test_what_a_run_killed_at_the_rename_leaves_goes_with_the_next_run(self):
        """SIGKILL as the rename is entered: the fresh list stays under its
        hidden name, whole, beside the previous list. The next run removes
        it: the directory then holds what it held before, with the new
        list."""
        host = area_host(self, [SMALL_LIST])
        before = sorted(os.listdir(host.dir))
        result, calls = traced(self, host.dir, inject="renameat:signal=SIGKILL")
        self.assertEqual(result.returncode, -signal.SIGKILL)
        hidden = hidden_lists(host.dir)
        self.assertEqual(len(hidden), 1, os.listdir(host.dir))
        self.assertEqual(host.read("MASTER.LST"), PREVIOUS)
        self.assertIn(b"SORTIT.ZIP", host.read(hidden[0]))
        result = support.run(host.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(host.dir)), before)
        self.assertIn(b"SORTIT.ZIP", host.read("MASTER.LST"))


def as_user(uid, gid, groups=()):
    """The start of a command line that runs palvorn as uid:gid with the
    supplementary groups given."""
    group_option = "--groups=" + ",".join(map(str, groups)) if groups else "--clear-groups"
    return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % gid, group_option]


class OwnerKept(unittest.TestCase):
    """The list keeps the owner, group and mode of the list it replaces,
    as far as the runner may give them: root all three; another user the
    group where it is one of the user's groups, and the mode; what it may
    not keep becomes the runner's. Needs root, to make the lists of other
    users and to run as them."""

    NOBODY, NOGROUP, USERS, ROOT = 65534, 65534, 100, 0

    def setUp(self):
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("needs root and setpriv to run as other users")

    def host_for(self, owner, group, mode):
        host = area_host(self, [SMALL_LIST])
        os.chmod(host.dir, 0o777)  # every runner may make and rename files there
        os.chown(host.path("MASTER.LST"), owner, group)
        os.chmod(host.path("MASTER.LST"), mode)
        return host

    def run_as(self, host, command):
        result = subprocess.run(command + [support.PALVORN], cwd=host.dir, env=palvorn_env(),
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotEqual(host.read("MASTER.LST"), PREVIOUS)
        st = os.stat(host.path("MASTER.LST"))
        return st.st_uid, st.st_gid, st.st_mode & 0o7777

    def test_owner_group_and_mode_as_far_as_the_runner_may(self):
        nobody = as_user(self.NOBODY, self.NOGROUP, [self.USERS])
        cases = [("root over nobody's list", [],
                  (self.NOBODY, self.NOGROUP, 0o640), (self.NOBODY, self.NOGROUP, 0o640)),
                 ("nobody over root's list of one of its groups", nobody,
                  (self.ROOT, self.USERS, 0o664), (self.NOBODY, self.USERS, 0o664)),
                 ("nobody over root's list of another group", nobody,
                  (self.ROOT, self.ROOT, 0o666), (self.NOBODY, self.NOGROUP, 0o666))]
        for what, command, (owner, group, mode), kept in cases:
            with self.subTest(what):
                host = self.host_for(owner, group, mode)
                self.assertEqual(self.run_as(host, command), kept)
                self.assertEqual(hidden_lists(host.dir), [])

    def test_the_owner_replaces_the_list_a_run_as_root_made(self):
        host = self.host_for(self.NOBODY, self.NOGROUP, 0o640)
        self.assertEqual(self.run_as(host, []), (self.NOBODY, self.NOGROUP, 0o640))
        with open(host.path("MASTER.LST"), "r+b") as f:  # in place: owner and mode stay
            f.write(PREVIOUS)
            f.truncate()
        owner = as_user(self.NOBODY, self.NOGROUP)
        self.assertEqual(self.run_as(host, owner), (self.NOBODY, self.NOGROUP, 0o640))


def file_flags(path):
    """The inode flags lsattr shows for path, or None where the file system
    keeps none (tmpfs before Linux 6.0, overlay)."""
    shown = subprocess.run(["lsattr", "-d", path], capture_output=True, text=True)
    return shown.stdout.split()[0] if shown.returncode == 0 else None


class AttributesKept(unittest.TestCase):
    """The replaced list keeps the old one's ACL (a user given read and
    write on a list of mode 0640), its extended attributes (user.* and,
    for root, trusted.*) and its nodump flag: getfacl, getfattr and lsattr
    show the same before and after. A directory's default ACL, which the
    fresh list inherits, does not stand in for a list that had none."""

    def setUp(self):
        if not all(map(shutil.which, ("setfacl", "getfacl", "setfattr", "getfattr"))):
            self.skipTest("needs the acl and attr tools")

    def shown(self, path):
        acl = subprocess.run(["getfacl", "-p", path], capture_output=True, text=True, check=True)
        xattrs = subprocess.run(["getfattr", "-d", "-m", "-", "--absolute-names", path],
                                capture_output=True, text=True, check=True)
        return acl.stdout, xattrs.stdout, file_flags(path)

    def test_acl_extended_attributes_and_nodump(self):
        host = area_host(self, [SMALL_LIST])
        listing = host.path("MASTER.LST")
        os.chmod(listing, 0o640)
        commands = [["setfacl", "-m", "u:daemon:rw", listing],
                    ["setfattr", "-n", "user.palvorn.note", "-v", "kept", listing]]
        if os.geteuid() == 0:
            commands.append(["setfattr", "-n", "trusted.palvorn", "-v", "kept", listing])
        for command in commands:
            made = subprocess.run(command, capture_output=True)
            if made.returncode != 0:
                self.skipTest("the file system refuses %s: %r" % (command[0], made.stderr))
        flagged = file_flags(listing) is not None and subprocess.run(
            ["chattr", "+d", listing], capture_output=True).returncode == 0
        before, mode = self.shown(listing), os.stat(listing).st_mode
        self.assertIn("user:daemon:rw-", before[0])
        result = support.run(host.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"SORTIT.ZIP", host.read("MASTER.LST"))
        self.assertEqual(self.shown(listing), before)
        if flagged:
            self.assertIn("d", file_flags(listing))
        self.assertEqual(os.stat(listing).st_mode, mode)

    def test_a_default_acl_does_not_stand_in_for_none(self):
        host = area_host(self, [SMALL_LIST])
        listing = host.path("MASTER.LST")
        os.chmod(listing, 0o600)
        before = self.shown(listing)
        made = subprocess.run(["setfacl", "-d", "-m", "u:daemon:rw", host.dir], capture_output=True)
        if made.returncode != 0:
            self.skipTest("the file system refuses a default ACL: %r" % made.stderr)
        result = support.run(host.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.shown(listing), before)
        self.assertEqual(os.stat(listing).st_mode & 0o7777, 0o600)


class LinksAndNames(unittest.TestCase):
    """MASTER.LST as a symbolic link, resolving or dangling, or as one name
    of a file with two; a target that another process renames away."""

    def test_links(self):
        cases = [("dangling", "lists/out.lst", None), ("resolving", "lists/out.lst", PREVIOUS),
                 ("dangling, absolute", "/lists/out.lst", None),
                 ("dangling, into a directory that is not there", "nowhere/out.lst", None)]
        for what, points_to, there in cases:
            with self.subTest(what):
                host = area_host(self, [SMALL_LIST], previous=None)
                os.mkdir(host.path("lists"))
                if points_to.startswith("/"):
                    points_to = host.dir + points_to
                where = os.path.join(host.dir, points_to)
                if there is not None:
                    host.write(where, there)
                os.symlink(points_to, host.path("MASTER.LST"))
                result = support.run(host.dir)
                self.assertEqual(os.readlink(host.path("MASTER.LST")), points_to)
                if what.endswith("not there"):
                    self.assertEqual(result.returncode, 1)
                    self.assertTrue(result.stderr.decode().endswith(
                        "■ Error in attempting re-write of file: MASTER.LST\n"
                        "■ Path not found (DOS error 3): a directory on the way is missing\n"),
                        result.stderr)
                    self.assertFalse(os.path.lexists(host.path("nowhere")))
                else:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    with open(where, "rb") as f:
                        self.assertIn(b"SORTIT.ZIP", f.read())
                self.assertEqual(sorted(os.listdir(host.dir)),
                                 ["FILES", "MASTER.LST", "PALVORN.CFG", "data", "lists"])
                self.assertEqual([n for n in os.listdir(host.path("lists")) if n.startswith(".")],
                                 [])

    def test_a_hard_link_keeps_the_previous_list_under_its_other_name(self):
        host = area_host(self, [SMALL_LIST])
        os.link(host.path("MASTER.LST"), host.path("OTHER.LST"))
        result = support.run(host.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"SORTIT.ZIP", host.read("MASTER.LST"))
        self.assertEqual(host.read("OTHER.LST"), PREVIOUS)
        self.assertEqual(os.stat(host.path("OTHER.LST")).st_nlink, 1)

    def test_a_target_renamed_away_during_the_run_is_a_new_list(self):
        host = area_host(self, [SMALL_LIST, SMALL_LIST])
        release = hold_lock(self, host.path("data/FAREA.DAT"), RECORD, RECORD)
        palvorn = start(self, host.dir)
        support.read_until(palvorn.stderr, b"     Now processing file #     2\n")
        os.rename(host.path("MASTER.LST"), host.path("MASTER.OLD"))
        release()
        self.assertEqual(palvorn.wait(30), 0, palvorn.stderr.read())
        self.assertIn(b"Area 2", host.read("MASTER.LST"))
        self.assertEqual(host.read("MASTER.OLD"), PREVIOUS)
        self.assertEqual(hidden_lists(host.dir), [])

    def test_a_target_renamed_away_between_the_checks_is_a_new_list(self):
        """Another process renames MASTER.LST away and back as fast as it can
        while palvorn runs again and again: wherever it finds the name or
        not, every run completes and nothing is left beside the list."""
        host = area_host(self, [SMALL_LIST])
        stop = threading.Event()

        def rename_back_and_forth():
            there, away = host.path("MASTER.LST"), host.path("MASTER.OLD")
            while not stop.is_set():
                try:
                    os.rename(there, away)
                    os.rename(away, there)
                except FileNotFoundError:
                    pass
        renamer = threading.Thread(target=rename_back_and_forth)
        renamer.start()
        try:
            failed = [r for r in (support.run(host.dir) for _ in range(300)) if r.returncode != 0]
        finally:
            stop.set()
            renamer.join()
        self.assertEqual(failed[:1], [], "%d of 300 runs failed" % len(failed))
        self.assertEqual(hidden_lists(host.dir), [])


if __name__ == "__main__":
    unittest.main()

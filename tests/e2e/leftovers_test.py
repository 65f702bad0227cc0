"""Hidden fresh lists judged by their lock, not their process number: two
runs on one target, one in a new PID namespace and one outside it (and
the Windows build under Wine beside the Linux build), each stopped with
its fresh list under its hidden name while the other runs whole; both
end 0 with whole lists. A run killed in a namespace leaves its hidden
list, and the next run outside removes it."""
import os
import shutil
import signal
import subprocess
import time
import unittest

import support
from faults_test import SMALL_LIST, area_host, palvorn_env

COMPLETE = "■ Palvorn complete! MASTER.LST made in current directory. \n"
IN_A_NAMESPACE = ["unshare", "--pid", "--fork", "--mount-proc"]


def hidden_lists(directory):
    return sorted(n for n in os.listdir(directory) if n.startswith(".MASTER.LST."))


def assert_whole(test, listing):
    """A whole master list: its summary and the rule that closes it."""
    test.assertIn(b"Overall bytes available:", listing)
    test.assertTrue(listing.endswith(b"\xcd" * 40 + b"\r\n"), listing[-200:])


def namespaces_work():
    """unshare may make a PID namespace here (root, and not refused)."""
    return bool(shutil.which("unshare")) and subprocess.run(
        IN_A_NAMESPACE + ["true"], capture_output=True).returncode == 0


# strace stops palvorn (SIGSTOP, delivered as the call returns) once its
# complete fresh list has its hidden name: after the link that names the
# unnamed file, just before the rename.
AT_THE_LINK = "linkat"


def stopped_at_the_name(test, command, cwd, env, call=AT_THE_LINK):
    """command started in cwd under strace, which stops it (SIGSTOP) as the
    first call named call returns (or as call, a whole injection, says),
    with its fresh list under its hidden name. Returns the process (strace) once the hidden name is
    there; SIGCONT to the stopped descendant (stopped_tracee) lets it
    go on."""
    name, _, stop = call.partition(":")
    trace = support.strace_prefix(os.devnull, name)
    trace += ["-e", "inject=" + (call if stop else name + ":signal=SIGSTOP:when=1")]
    process = subprocess.Popen(trace + command, cwd=cwd, env=support.without_leak_check(env),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    def stop():
        if process.poll() is None:  # the test failed: nothing may stay stopped
            for pid, _ in list(tracees(process)):
                os.kill(pid, signal.SIGKILL)
            process.kill()
        process.communicate()
    test.addCleanup(stop)
    deadline = time.monotonic() + 30
    while not hidden_lists(cwd) and process.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)
    test.assertEqual(len(hidden_lists(cwd)), 1, "no hidden list while stopped")
    return process


def tracees(strace):
    """The processes that strace (a Popen) traces, as (pid, state letter):
    children, or further down (Wine's loader hands a program on to a
    process of its own)."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/status" % pid) as f:
                status = dict(line.split(":", 1) for line in f if ":" in line)
        except OSError:
            continue
        if int(status["TracerPid"]) == strace.pid:
            yield int(pid), status["State"].split()[0]


def stopped_tracee(strace):
    """The process that strace traces and has stopped."""
    for _ in range(1000):
        for pid, state in tracees(strace):
            if state in "tT":
                return pid
        time.sleep(0.01)
    raise AssertionError("nothing stopped")


class TwoRunsOneTarget(unittest.TestCase):
    def setUp(self):
        if not support.strace_works():
            self.skipTest("strace cannot trace here")
        if not namespaces_work():
            self.skipTest("unshare may not make a PID namespace here (it needs root)")

    def test_neither_run_takes_the_others_fresh_list(self):
        palvorn = [support.PALVORN]
        cases = [("inside stopped, outside runs", IN_A_NAMESPACE + palvorn, palvorn),
                 ("outside stopped, inside runs", palvorn, IN_A_NAMESPACE + palvorn)]
        for what, stopped, running in cases:
            with self.subTest(what):
                host = area_host(self, [SMALL_LIST])
                first = stopped_at_the_name(self, stopped, host.dir, palvorn_env())
                hidden = hidden_lists(host.dir)
                other = subprocess.run(running, cwd=host.dir, env=palvorn_env(),
                                       capture_output=True, timeout=60)
                self.assertEqual(other.returncode, 0, other.stderr)
                self.assertTrue(other.stderr.decode().endswith(COMPLETE + "\n"))
                self.assertEqual(hidden_lists(host.dir), hidden, "the other run took it")
                os.kill(stopped_tracee(first), signal.SIGCONT)
                _, shown = first.communicate(timeout=60)
                self.assertEqual(first.returncode, 0, shown)
                self.assertTrue(shown.decode().endswith(COMPLETE + "\n"), shown[-300:])
                self.assertIn(b"SORTIT.ZIP", host.read("MASTER.LST"))
                assert_whole(self, host.read("MASTER.LST"))
                self.assertEqual(hidden_lists(host.dir), [])

    def test_on_a_file_system_without_unnamed_files_a_name_taken_in_its_first_instant_is_given_up(self):
        """On FUSE the hidden name comes with the create, a moment before its
        lock: a run stopped in that moment (right after its create) has its
        file taken by the other run for a leftover; it gives that name up
        and takes the next. Both end 0, and nothing is left."""
        host = area_host(self, [SMALL_LIST])
        mount = support.mount_fuse(self, host.dir)
        trace = os.path.join(support.Host(self).dir, "trace")
        dry = subprocess.run(support.strace_prefix(trace, "openat") + [support.PALVORN], cwd=mount,
                             env=support.without_leak_check(palvorn_env()), capture_output=True)
        self.assertEqual(dry.returncode, 0, dry.stderr)
        with open(trace) as f:
            opens = [line for line in f if " openat(" in line]
        create = 1 + next(i for i, line in enumerate(opens) if "O_EXCL" in line and ".MASTER.LST." in line)
        first = stopped_at_the_name(self, [support.PALVORN], mount, palvorn_env(),
                                    "openat:signal=SIGSTOP:when=%d" % create)
        other = support.run(mount)
        self.assertEqual(other.returncode, 0, other.stderr)
        self.assertEqual(hidden_lists(mount), [], "the stopped run's file was not taken")
        os.kill(stopped_tracee(first), signal.SIGCONT)
        _, shown = first.communicate(timeout=60)
        self.assertEqual(first.returncode, 0, shown)
        self.assertTrue(shown.decode().endswith(COMPLETE + "\n"), shown[-300:])
        assert_whole(self, host.read("MASTER.LST"))
        self.assertEqual(hidden_lists(mount), [])

    def test_a_run_killed_in_a_namespace_leaves_what_the_next_run_outside_removes(self):
        host = area_host(self, [SMALL_LIST])
        stopped = stopped_at_the_name(self, IN_A_NAMESPACE + [support.PALVORN], host.dir,
                                        palvorn_env())
        left = hidden_lists(host.dir)
        self.assertRegex(left[0], r"^\.MASTER\.LST\.[1-9]\.0$")  # a small number, alive here
        os.kill(stopped_tracee(stopped), signal.SIGKILL)
        stopped.communicate(timeout=60)
        self.assertEqual(hidden_lists(host.dir), left)
        result = support.run(host.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(hidden_lists(host.dir), [])


if __name__ == "__main__":
    unittest.main()

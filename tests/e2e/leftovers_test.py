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
    first call named call returns, with its complete fresh list under its
    hidden name. Returns the process (strace) once the hidden name is
    there; SIGCONT to the stopped descendant (stopped_tracee) lets it
    go on."""
    trace = support.strace_prefix(os.devnull, call) + ["-e", "inject=%s:signal=SIGSTOP:when=1"
                                                       % call]
    process = subprocess.Popen(trace + command, cwd=cwd, env=support.without_leak_check(env),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    test.addCleanup(lambda: process.poll() is None and process.kill())
    deadline = time.monotonic() + 30
    while not hidden_lists(cwd) and process.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)
    test.assertEqual(len(hidden_lists(cwd)), 1, "no hidden list while stopped")
    return process


def stopped_tracee(strace):
    """The process that strace (a Popen) traces and has stopped: a child,
    or further down (Wine's loader hands a program on to a process of its
    own)."""
    for _ in range(1000):
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/status" % pid) as f:
                    status = dict(line.split(":", 1) for line in f if ":" in line)
            except OSError:
                continue
            if (int(status["TracerPid"]) == strace.pid and
                    status["State"].split()[0] in "tT"):
                return int(pid)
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

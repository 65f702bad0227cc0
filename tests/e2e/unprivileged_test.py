"""palvorn run as a user other than root, where root's powers would hide
what a user meets: a list in a directory that may be read but not
searched, and the hidden list of another user's live run on a file
system without locks, where kill(2) answers EPERM. The suite runs as
root, so palvorn runs as nobody here."""

import os
import shutil
import subprocess
import unittest

import support
from faults_test import PREVIOUS, SMALL_LIST, area_host, palvorn_env
from replacement_test import trace_file

NOBODY = 65534


def as_nobody(test, host, faketime=None):
    """The command that runs palvorn as nobody, the host handed to nobody;
    libfaketime's variables, if given, reach palvorn alone (setpriv, as
    root, would keep libfaketime's state from the user palvorn becomes)."""
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        test.skipTest("needs root and setpriv to run palvorn as nobody")
    for top, dirs, files in os.walk(host.dir):
        for name in [top] + [os.path.join(top, n) for n in dirs + files]:
            os.lchown(name, NOBODY, NOBODY)
    command = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]
    if faketime:
        command += ["env"] + ["%s=%s" % entry for entry in faketime.items()]
    return command + [support.PALVORN]


class UnsearchableDirectory(unittest.TestCase):
    @support.skip_unless_faketime()
    def test_a_list_in_a_directory_that_may_be_read_but_not_searched(self):
        """Its name is listed in the directory, and palvorn may not reach
        it: a file there that cannot be opened, waited for (60 attempts,
        120 times faster) and reported, not an area without files."""
        host = area_host(self, [SMALL_LIST])
        command = as_nobody(self, host, support.faketime_env(speed=120))
        os.chmod(host.path("FILES"), 0o444)
        self.addCleanup(os.chmod, host.path("FILES"), 0o755)
        result = subprocess.run(command, cwd=host.dir, env=palvorn_env(), capture_output=True,
                                timeout=60)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertTrue(result.stderr.decode().endswith(
            "-" * 80 + "\n■ Error opening file: FILES\\AREA1.BBS\n"), result.stderr)
        self.assertEqual(host.read("MASTER.LST"), PREVIOUS)


class LeftoversWithoutLocks(unittest.TestCase):
    def test_a_hidden_list_is_removed_only_when_its_run_is_gone(self):
        """Where the file system takes no lock (its lock calls answered
        ENOLCK), a hidden list is judged by the run that its name names: one
        alive as another user (root, whom nobody may not signal) is kept,
        one that has ended is removed."""
        if not support.strace_works():
            self.skipTest("strace cannot trace here")
        ended = subprocess.Popen(["true"])
        ended.wait()
        for what, pid, kept in (("alive as another user", os.getpid(), True),
                                ("ended", ended.pid, False)):
            with self.subTest(what):
                host = area_host(self, [SMALL_LIST])
                hidden = host.write(".MASTER.LST.%d.0" % pid, b"a fresh list being written")
                command = as_nobody(self, host)
                trace = trace_file(self)
                probe = support.strace_prefix(trace, "fcntl") + [
                    "-P", hidden, "-e", "inject=fcntl:error=ENOLCK"]
                result = subprocess.run(probe + command, cwd=host.dir,
                                        env=support.without_leak_check(palvorn_env()),
                                        capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(b"SORTIT.ZIP", host.read("MASTER.LST"))
                with open(trace) as f:
                    self.assertRegex(f.read(), r"F_OFD_SETLK.* = -1 ENOLCK .*\(INJECTED\)",
                                     "the hidden list was not probed")
                self.assertEqual(os.path.exists(hidden), kept)


if __name__ == "__main__":
    unittest.main()

"""palvorn.exe under Wine beside the Linux build on one target: each held
(stopped, or delayed at its flush) with its fresh list under its hidden
name while the other runs whole. Wine's process numbers are not Linux's;
the lock each holds on its fresh list is what keeps the other from taking
it. Both end 0 with whole lists. Needs PALVORN_LINUX, the Linux build."""
import os
import signal
import subprocess
import unittest

import leftovers_test
import support
from leftovers_test import (COMPLETE, assert_whole, hidden_lists, stopped_at_the_name,
                            stopped_tracee)
from windows_test import EXE, LINUX, WINE, needs_wine, plain_env, worked_host

# palvorn.exe held for three seconds at the flush of its fresh list
# (FlushFileBuffers, the only fsync of its process), complete under its
# hidden name: Wine's process does not take SIGCONT after a SIGSTOP under
# strace, so it is held by a delay instead.
AT_THE_FLUSH = "fsync:delay_enter=3000000"


@needs_wine
@unittest.skipUnless(LINUX and os.path.exists(LINUX), "PALVORN_LINUX, the Linux build, is not given")
class BesideTheLinuxBuild(unittest.TestCase):
    def setUp(self):
        if not support.strace_works():
            self.skipTest("strace cannot trace here")

    def test_neither_build_takes_the_others_fresh_list(self):
        cases = [("palvorn.exe stopped", [WINE, EXE], AT_THE_FLUSH, [LINUX]),
                 ("the Linux build stopped", [LINUX], leftovers_test.AT_THE_LINK, [WINE, EXE])]
        for what, stopped, call, running in cases:
            with self.subTest(what):
                host = worked_host(self)
                host.write("MASTER.LST", b"previous list\r\n")
                first = stopped_at_the_name(self, stopped, host.dir, plain_env(), call)
                hidden = hidden_lists(host.dir)
                other = subprocess.run(running, cwd=host.dir, env=plain_env(),
                                       capture_output=True, timeout=120)
                self.assertTrue(other.stderr.decode().endswith(COMPLETE + "\n"),
                                other.stderr[-300:])
                self.assertEqual(other.returncode, 0)
                self.assertEqual(hidden_lists(host.dir), hidden, "the other run took it")
                if "delay" not in call:
                    os.kill(stopped_tracee(first), signal.SIGCONT)
                _, shown = first.communicate(timeout=120)
                self.assertTrue(shown.decode().endswith(COMPLETE + "\n"), shown[-300:])
                self.assertEqual(first.returncode, 0)
                assert_whole(self, host.read("MASTER.LST"))
                self.assertEqual(hidden_lists(host.dir), [])


if __name__ == "__main__":
    unittest.main()

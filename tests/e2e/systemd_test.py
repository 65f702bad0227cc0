"""The nightly run's systemd units, examples/systemd/palvorn.service and
palvorn.timer, checked with systemd-analyze verify (when it is there).
verify wants the service's ExecStart= to be an executable file and its
Documentation= page to be found by man(1): the page is this source tree's
palvorn.1, and where palvorn is not installed at /usr/bin/palvorn the
units are checked in a copy whose ExecStart= names the built palvorn, the
one line changed.
"""

import os
import shutil
import subprocess
import tempfile
import unittest

import support

UNITS = os.path.join(support.SOURCE, "examples", "systemd")
INSTALLED = "/usr/bin/palvorn"


class SystemdUnits(unittest.TestCase):
    def setUp(self):
        self.analyze = shutil.which("systemd-analyze")
        if self.analyze is None:
            self.skipTest("systemd-analyze is not installed")
        self.work = tempfile.mkdtemp(prefix="palvorn-units-")
        self.addCleanup(shutil.rmtree, self.work, True)
        os.makedirs(os.path.join(self.work, "man", "man1"))
        shutil.copy(os.path.join(support.SOURCE, "palvorn.1"),
                    os.path.join(self.work, "man", "man1"))

    def verify(self, service):
        """systemd-analyze verify on palvorn.timer and this palvorn.service."""
        with open(os.path.join(self.work, "palvorn.service"), "w") as f:
            f.write(service)
        shutil.copy(os.path.join(UNITS, "palvorn.timer"), self.work)
        env = dict(os.environ, MANPATH=os.path.join(self.work, "man"))
        return subprocess.run([self.analyze, "verify", "palvorn.service", "palvorn.timer"],
                              cwd=self.work, env=env, capture_output=True, timeout=60)

    def test_the_service_and_the_timer_pass_verify(self):
        with open(os.path.join(UNITS, "palvorn.service")) as f:
            service = f.read()
        self.assertIn("\nExecStart=%s\n" % INSTALLED, service)
        self.assertIn("\nWorkingDirectory=/srv/bbs\n", service)
        self.assertIn("\nEnvironment=PALVORN_DRIVE_C=", service)
        if not os.access(INSTALLED, os.X_OK):
            service = service.replace("ExecStart=" + INSTALLED,
                                      "ExecStart=" + os.path.abspath(support.PALVORN))
        result = self.verify(service)
        self.assertEqual((result.returncode, result.stderr), (0, b""))

        # verify does look: a service whose program is missing fails it.
        missing = service.replace("\nExecStart=", "\nExecStart=/nonexistent")
        result = self.verify(missing)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(b"/nonexistent", result.stderr)


if __name__ == "__main__":
    unittest.main()

"""Names as the host means them, end to end for palvorn.exe under Wine, as
on Linux: refused output names leave no file anywhere, CON is standard
output and NUL nothing, a DOS host's cut, dotted, spaced and code page 437
names give the plain host's list, and devices and network names as lists
are areas without files, at once.

Needs PALVORN_EXE and PALVORN_WINE; PALVORN_LINUX, the Linux build to
compare the list with, is optional."""

import os
import subprocess
import time
import unittest

import support
from names_test import (NO_FILES, REFUSED, assert_refused_leave_nothing, dos_host, entries_of,
                        plain_host)
from windows_test import LINUX, needs_wine, plain_env, run_exe


def windows_dos_host(test):
    """The DOS host, its names all in UTF-8 as Wine writes them: a Windows
    program cannot name a file whose Linux name is not UTF-8."""
    host = dos_host(test)
    os.rename(host.path(os.fsdecode(b"files/\x94L.BBS")), host.path("files", "\u00f6L.BBS"))
    return host


@needs_wine
class WindowsNames(unittest.TestCase):
    def test_a_dos_host_gives_the_list_of_the_plain_one(self):
        plain, dos = plain_host(self), windows_dos_host(self)
        expected = run_exe(plain.dir)
        self.assertEqual(expected.returncode, 0, expected.stderr)
        self.assertNotIn(b"No files in this area!", plain.read("MASTER.LST"))
        result = run_exe(dos.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(dos.read("MASTER.LST"), plain.read("MASTER.LST"))
        if os.path.exists(LINUX):
            linux = subprocess.run([LINUX], cwd=dos.dir, capture_output=True, timeout=120,
                                   env=plain_env(support.faketime_env()))
            self.assertEqual(linux.returncode, 0, linux.stderr)
            self.assertEqual(dos.read("MASTER.LST"), plain.read("MASTER.LST"))

    def test_con_is_standard_output_and_nul_nothing(self):
        host = plain_host(self)
        made = run_exe(host.dir)
        self.assertEqual(made.returncode, 0, made.stderr)
        listed = host.read("MASTER.LST")
        os.remove(host.path("MASTER.LST"))
        before = entries_of(host.dir)
        for argument, stdout in (("CON", listed), ("con.lst", listed), ("NUL.LST", b""),
                                 ("\\DEV\\NUL", b""), ("NUL:", b""), ("CON:", listed),
                                 ("NUL .LST", b"")):
            with self.subTest(argument):
                result = run_exe(host.dir, [argument])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, stdout)
                self.assertEqual(entries_of(host.dir), before)

    def test_refused_output_names_leave_no_file_anywhere(self):
        assert_refused_leave_nothing(self, lambda host, args: run_exe(host.dir, args), REFUSED)

    def test_devices_and_network_names_are_areas_without_files_at_once(self):
        host = plain_host(self)
        lists = [b"NUL", b"\\DEV\\NUL", b"CON", b"FILES\\COM1.BBS", b"lpt2", b"PRN.BBS",
                 b"\\\\SERVER\\SHARE\\UTIL.BBS", b"FILES\\UTIL.BBS\\", b"FILES\\UTIL?.BBS"]
        host.config(name=b"names host", data_dir=b"DATA", areas=range(1, len(lists) + 1))
        host.farea([(b"Area", name, 0) for name in lists], name="DATA/FAREA.DAT")
        began = time.monotonic()
        result = subprocess.run([os.environ["PALVORN_WINE"], os.environ["PALVORN_EXE"]],
                                cwd=host.dir, env=plain_env(), capture_output=True, timeout=120)
        self.assertLess(time.monotonic() - began, 30)  # the real clock: a wait takes a minute
        self.assertEqual(result.returncode, 0, result.stderr)
        shown = result.stderr.decode().split("\n")
        self.assertEqual(shown.count(NO_FILES), len(lists))
        self.assertEqual(result.stdout, b"")


if __name__ == "__main__":
    unittest.main()

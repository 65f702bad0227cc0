"""Names as the host means them, end to end for palvorn.exe under Wine, as
on Linux: refused output names leave no file anywhere, CON is standard
output and NUL nothing, a DOS host's cut, dotted, spaced and code page 437
names give the plain host's list, and devices and network names as lists
are areas without files, at once.

Needs PALVORN_EXE and PALVORN_WINE; PALVORN_LINUX, the Linux build to
compare the list with, is optional."""

import os
import re
import subprocess
import time
import unittest

import support
from names_test import (ALIAS_NOTICE, NO_FILES, PREVIOUS, REFUSED, assert_emulator_host_listed,
                        assert_refused_leave_nothing, dos_host, emulator_host, entries_of,
                        plain_host)
from windows_test import LINUX, needs_wine, plain_env, run_exe


def windows_dos_host(test):
    """The DOS host, its names all in UTF-8 as Wine writes them: a Windows
    program cannot name a file whose Linux name is not UTF-8."""
    host = dos_host(test)
    os.rename(host.path(os.fsdecode(b"files/\x94L.BBS")), host.path("files", "\u00f6L.BBS"))
    return host


def wine_drive(test, directory):
    """A drive letter of the Wine prefix (the wrapper's WINEPREFIX) for
    directory, for the test's time; the letter, upper case."""
    with open(os.environ["PALVORN_WINE"]) as wrapper:
        prefix = re.search(r'^WINEPREFIX="([^"]*)"', wrapper.read(), re.M).group(1)
    devices = os.path.join(prefix, "dosdevices")
    for letter in "pqrstuvwxy":
        try:
            os.symlink(directory, os.path.join(devices, letter + ":"))
        except FileExistsError:
            continue
        test.addCleanup(os.remove, os.path.join(devices, letter + ":"))
        return letter.upper()
    test.skipTest("no free drive letter in the Wine prefix")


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

    def test_a_host_on_its_own_drive_is_listed_as_dos_reads_it(self):
        host = emulator_host(self, b"@")  # the letter, once Wine has given one
        letter = wine_drive(self, host.path("drive_c"))
        with open(host.path("drive_c", "BBS", "DATA", "FAREA.DAT"), "rb") as f:
            records = f.read()
        with open(host.path("drive_c", "BBS", "DATA", "FAREA.DAT"), "wb") as f:
            f.write(records.replace(b"@:", letter.encode() + b":"))
        result = run_exe(host.path("drive_c", "BBS"), [letter + ":ALL.LST"])
        assert_emulator_host_listed(self, result, host.read("drive_c/BBS/ALL.LST"),
                                    [ALIAS_NOTICE])

    def test_a_second_dot_makes_no_dos_name_and_no_argument_leaves_the_drive(self):
        host = plain_host(self)
        host.write("X.LST", PREVIOUS)
        result = run_exe(host.dir, ["X.LST.OLD"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(host.read("X.LST"), PREVIOUS)
        self.assertIn(b"DISKTIDY.ZIP", host.read("X.LST.OLD"))
        drive = emulator_host(self)
        letter = wine_drive(self, drive.path("drive_c"))
        for argument in (letter + ":..\\..\\OUT.LST", "\\..\\..\\OUT.LST", "..\\..\\..\\OUT.LST"):
            with self.subTest(argument):
                result = run_exe(drive.path("drive_c", "BBS"), [argument])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertFalse(os.path.exists(drive.path("OUT.LST")))
                os.remove(drive.path("drive_c", "OUT.LST"))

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

"""The Windows build's ZIP package: cpack -G ZIP in the Windows build
directory; the package holds palvorn.exe, the licence with CR LF line ends,
the README and the manual page as HTML, and the unpacked palvorn.exe runs alone under Wine.

Needs PALVORN_BUILD (the Windows build), PALVORN_CPACK and PALVORN_WINE."""

import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

import support

BUILD = os.environ.get("PALVORN_BUILD", "")
CPACK = os.environ.get("PALVORN_CPACK", "")
WINE = os.environ.get("PALVORN_WINE", "")


@unittest.skipUnless(os.path.isdir(BUILD) and os.path.exists(CPACK) and os.path.exists(WINE),
                     "no Windows build, cpack or wine")
class ZipPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="palvorn-zip-")
        made = subprocess.run([CPACK, "-G", "ZIP", "-B", cls.out], cwd=BUILD,
                              capture_output=True, timeout=120)
        if made.returncode != 0:
            raise AssertionError(made.stdout + made.stderr)
        (cls.zip,) = [os.path.join(cls.out, n) for n in os.listdir(cls.out) if n.endswith(".zip")]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, True)

    def test_holds_the_program_the_licence_the_readme_and_the_manual(self):
        with zipfile.ZipFile(self.zip) as z:
            names = sorted(z.namelist())
            print("\n".join("%9d  %s" % (z.getinfo(n).file_size, n) for n in names))
            top = names[0].split("/")[0]
            self.assertEqual(names, [top + "/LICENSE.txt", top + "/README.md",
                                     top + "/palvorn.exe", top + "/palvorn.html"])
            manual = z.read(top + "/palvorn.html").decode("utf-8")
            licence = z.read(top + "/LICENSE.txt")
        self.assertIn("<html", manual)
        self.assertIn("PALVORN.CFG", manual)
        # The licence of the source tree, every line ended with CR LF.
        with open(os.path.join(support.SOURCE, "LICENSE"), "rb") as f:
            source = f.read()
        self.assertEqual(licence, source.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))

    def test_the_unpacked_program_runs_alone(self):
        unpacked = tempfile.mkdtemp(prefix="palvorn-unzip-")
        self.addCleanup(shutil.rmtree, unpacked, True)
        with zipfile.ZipFile(self.zip) as z:
            z.extractall(unpacked)
        (top,) = os.listdir(unpacked)
        self.assertEqual(sorted(os.listdir(os.path.join(unpacked, top))),
                         ["LICENSE.txt", "README.md", "palvorn.exe",
                          "palvorn.html"])  # no DLL beside it
        host = support.example_host(self)
        result = subprocess.run([WINE, os.path.join(unpacked, top, "palvorn.exe"), "PACKAGE.LST"],
                                cwd=host.dir, capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"Palvorn complete! PACKAGE.LST", result.stderr)
        self.assertTrue(os.path.getsize(host.path("PACKAGE.LST")) > 0)


if __name__ == "__main__":
    unittest.main()

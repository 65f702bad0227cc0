"""The Windows build's ZIP package: cpack -G ZIP in the Windows build
directory. It is named for its Windows (win64 or win32, as palvorn.exe is
built), holds palvorn.exe with no DLL, the manual as HTML, the licence, a
README.txt and the nightly task with CR LF line ends, and the example
host; unpacked, palvorn.exe runs on the example host, and the task's own
command makes the list and its log there.

Needs PALVORN_BUILD (the Windows build), PALVORN_CPACK, PALVORN_OBJDUMP and
PALVORN_WINE."""

import os
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile

import support
from wine_host import dos_path

BUILD = os.environ.get("PALVORN_BUILD", "")
CPACK = os.environ.get("PALVORN_CPACK", "")
OBJDUMP = os.environ.get("PALVORN_OBJDUMP", "")
WINE = os.environ.get("PALVORN_WINE", "")
TASK = "{http://schemas.microsoft.com/windows/2004/02/mit/task}"
KIT = ["LICENSE.txt", "README.txt", "example", "palvorn-task.xml", "palvorn.exe", "palvorn.html"]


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
        cls.unpacked = os.path.join(cls.out, "unpacked")
        with zipfile.ZipFile(cls.zip) as z:
            z.extractall(cls.unpacked)
        (top,) = os.listdir(cls.unpacked)
        cls.top = os.path.join(cls.unpacked, top)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, True)

    def read(self, name):
        with open(os.path.join(self.top, name), "rb") as f:
            return f.read()

    def test_named_for_its_windows_and_holding_the_kit(self):
        header = subprocess.run([OBJDUMP, "-f", os.path.join(self.top, "palvorn.exe")],
                                capture_output=True, text=True, check=True).stdout
        windows = "win64" if "pei-x86-64" in header else "win32"
        self.assertEqual(os.path.basename(self.zip), "palvorn-2.4-%s.zip" % windows)
        self.assertEqual(os.path.basename(self.top), "palvorn-2.4-" + windows)
        self.assertEqual(sorted(os.listdir(self.top)), KIT)  # no DLL beside palvorn.exe
        manual = self.read("palvorn.html").decode("utf-8")
        self.assertIn("<html", manual)
        self.assertIn("PALVORN.CFG", manual)
        # The example host as the source tree has it, byte for byte, without
        # a list made there and without the Linux tools' farea.txt.
        source = os.path.join(support.SOURCE, "examples", "host")
        for root, _, files in os.walk(source):
            for name in files:
                path = os.path.relpath(os.path.join(root, name), source)
                with self.subTest(path):
                    if name in ("MASTER.LST", "farea.txt"):
                        self.assertFalse(os.path.exists(os.path.join(self.top, "example", path)))
                        continue
                    with open(os.path.join(root, name), "rb") as f:
                        self.assertEqual(self.read(os.path.join("example", path)), f.read())

    def test_the_texts_have_cr_lf_line_ends(self):
        with open(os.path.join(support.SOURCE, "LICENSE"), "rb") as f:
            licence = f.read()
        self.assertEqual(self.read("LICENSE.txt"),
                         licence.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))
        for name in ("README.txt", "palvorn-task.xml"):
            with self.subTest(name):
                text = self.read(name)
                self.assertTrue(text.endswith(b"\r\n"))
                self.assertNotIn(b"\n", text.replace(b"\r\n", b""))
                self.assertLessEqual(max(len(line) for line in text.split(b"\r\n")), 100)
                text.decode("ascii")
        readme = self.read("README.txt").decode("ascii")
        for said in ("example", "PALVORN.CFG", "schtasks /create /xml", "palvorn-task.xml"):
            self.assertIn(said, readme)

    def test_the_task_runs_palvorn_in_the_hosts_directory_into_a_log(self):
        task = ElementTree.fromstring(self.read("palvorn-task.xml"))
        self.assertEqual((task.tag, task.get("version")), (TASK + "Task", "1.2"))  # Vista's
        daily = task.find(TASK + "Triggers/" + TASK + "CalendarTrigger")
        self.assertIsNotNone(daily.find(TASK + "StartBoundary"))
        self.assertEqual(daily.findtext(TASK + "ScheduleByDay/" + TASK + "DaysInterval"), "1")
        (run,) = task.findall(TASK + "Actions/" + TASK + "Exec")
        command, arguments, directory = (run.findtext(TASK + n)
                                         for n in ("Command", "Arguments", "WorkingDirectory"))
        self.assertEqual(command, "cmd.exe")
        self.assertEqual(arguments, "/c C:\\palvorn\\palvorn.exe >>palvorn.log 2>&1")
        self.assertEqual(directory, "C:\\BBS")
        # The action itself, with the zip unpacked to where README.txt says
        # and the example host as the host: the list and the log appear.
        host = support.example_host(self)
        arguments = arguments.replace("C:\\palvorn", dos_path(self.top))
        for _ in range(2):
            done = subprocess.run([WINE, command, *arguments.split(" ")],
                                  cwd=host.dir, capture_output=True, timeout=120)
            self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        self.assertTrue(host.read("MASTER.LST").startswith(b"\xcd" * 80 + b"\r\n"))
        log = host.read("palvorn.log")
        self.assertEqual(log.count(b"\xfe Palvorn complete! MASTER.LST made"), 2)
        self.assertNotIn(b"\n", log.replace(b"\r\n", b""))


if __name__ == "__main__":
    unittest.main()

"""The Windows build's ZIP package: cpack -G ZIP in the Windows build
directory. It is named for its Windows (win64 or win32, as palvorn.exe is
built), holds palvorn.exe with no DLL, the manual for Windows as HTML, the
licence, a README.txt, the nightly task and the monthly fresh log's task
with CR LF line ends, and the example host, with no folder of its own
around them; unpacked to C:\palvorn of the build's Wine prefix, as
README.txt says, its commands work as written there, and the tasks' own
commands make the list and its log, and start a fresh log.

Needs PALVORN_BUILD (the Windows build), PALVORN_CPACK, PALVORN_OBJDUMP and
PALVORN_WINE."""

import os
import re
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
KIT = ["LICENSE.txt", "README.txt", "example", "palvorn-log-task.xml", "palvorn-task.xml",
       "palvorn.exe", "palvorn.html"]
# The build's Wine prefix (wine-run.sh), whose drive C stands for the sysop's.
DRIVE_C = os.path.join(BUILD, "wine-prefix", "drive_c")


def make_zip():
    """The zip as cpack makes it, in a scratch directory of its own (the
    caller removes it): (the directory, the zip)."""
    out = tempfile.mkdtemp(prefix="palvorn-zip-")
    made = subprocess.run([CPACK, "-G", "ZIP", "-B", out], cwd=BUILD,
                          capture_output=True, timeout=120)
    if made.returncode != 0:
        shutil.rmtree(out, True)
        raise AssertionError(made.stdout + made.stderr)
    (zipped,) = [os.path.join(out, n) for n in os.listdir(out) if n.endswith(".zip")]
    return out, zipped


@unittest.skipUnless(os.path.isdir(BUILD) and os.path.exists(CPACK) and os.path.exists(WINE),
                     "no Windows build, cpack or wine")
class ZipPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out, cls.zip = make_zip()
        cls.top = os.path.join(cls.out, "unpacked")
        with zipfile.ZipFile(cls.zip) as z:
            z.extractall(cls.top)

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
        # The kit itself at the zip's top, no DLL beside palvorn.exe.
        self.assertEqual(sorted(os.listdir(self.top)), KIT)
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
        for name in ("README.txt", "palvorn-task.xml", "palvorn-log-task.xml", "palvorn.html"):
            with self.subTest(name):
                text = self.read(name)
                self.assertTrue(text.endswith(b"\r\n"))
                self.assertNotIn(b"\n", text.replace(b"\r\n", b""))
                if name != "palvorn.html":
                    self.assertLessEqual(max(len(line) for line in text.split(b"\r\n")), 100)
                text.decode("ascii" if name != "palvorn.html" else "utf-8")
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

    def test_the_manual_is_a_windows_reading(self):
        manual = self.read("palvorn.html").decode("utf-8")
        self.assertTrue(manual.startswith("<!DOCTYPE html>"), manual[:40])
        def headings(level):
            found = re.findall(r"<h%d[^>]*>(.*?)</h%d>" % (level, level), manual, re.S)
            return [" ".join(re.sub(r"<[^>]*>", "", h).split()) for h in found]

        sections = headings(1)
        self.assertEqual(sections, ["NAME", "SYNOPSIS", "ON WINDOWS", "DESCRIPTION", "FILES",
                                    "EXIT STATUS", "DIAGNOSTICS", "NOTES", "BUGS"])
        notes = headings(2)
        self.assertEqual(notes[-3:], ["On Windows", "Sharing files with a running host",
                                      "How names are found"])
        first = manual[manual.index('id="ON_WINDOWS"'):manual.index('id="DESCRIPTION"')]
        for said in ("cd /d C:\\palvorn\\example", "schtasks /create /xml", "palvorn-log-task.xml",
                     "palvorn.exe NUL", "&amp;gt;&amp;gt;palvorn.log 2&amp;gt;&amp;amp;1"):
            self.assertIn(said, first)
        # The Linux build's own ways: nowhere, or only in the last part.
        for linux in ("cron", "systemd", "iconv"):
            self.assertFalse(linux in manual, linux)
        before_last = manual[:manual.index('id="How_names_are_found"')]
        for linux in ("~/.dosemu", "PALVORN_DRIVE_C="):
            self.assertFalse(linux in before_last, linux)


@unittest.skipUnless(os.path.isdir(DRIVE_C) and os.path.exists(CPACK) and os.path.exists(WINE),
                     "no Windows build with its Wine prefix, cpack or wine")
class KitAsReadmeSays(unittest.TestCase):
    """The zip unpacked to C:\\palvorn (Explorer's Extract All, that folder
    given) on the build's Wine prefix, and README.txt's commands run there
    as written, in cmd: the example host, a host's set-up in C:\\BBS and its
    check with NUL, the task's action for a path with a space, the monthly
    fresh log."""

    @classmethod
    def setUpClass(cls):
        cls.out, cls.zip = make_zip()
        with open(os.path.join(support.SOURCE, "packaging", "windows", "README.txt")) as f:
            cls.readme = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, True)

    def setUp(self):
        self.kit = self.on_drive_c("palvorn")
        with zipfile.ZipFile(self.zip) as z:
            z.extractall(self.kit)

    def on_drive_c(self, name):
        path = os.path.join(DRIVE_C, name)
        self.assertFalse(os.path.exists(path), path)
        self.addCleanup(shutil.rmtree, path, True)
        return path

    def commands(self, step):
        """The commands README.txt's step shows: its indented lines."""
        start = self.readme.index("\n%d. " % step)
        end = self.readme.find("\n%d. " % (step + 1), start)
        lines = self.readme[start:end if end != -1 else None].split("\n")
        return [line.strip() for line in lines if line.startswith("  ") and line.strip()]

    def cmd(self, *lines, start=DRIVE_C, timeout=120):
        """The lines run as a batch file from drive C, as typed in a console
        window that opened in start (drive C's root); (exit code, output)."""
        name = "palvorn-readme-%d.bat" % os.getpid()
        batch = os.path.join(DRIVE_C, name)
        with open(batch, "x", newline="\r\n") as f:
            f.write("\n".join(lines) + "\n")
        try:
            done = subprocess.run([WINE, "cmd.exe", "/c", "C:\\" + name], capture_output=True,
                                  cwd=start, timeout=timeout,
                                  env=support.without_leak_check(dict(os.environ)))
        finally:
            os.remove(batch)
        return done.returncode, done.stdout + done.stderr

    def host_in_bbs(self):
        bbs = self.on_drive_c("BBS")
        shutil.copytree(os.path.join(self.kit, "example"), bbs)
        return bbs

    def test_the_example_host_as_step_2_says(self):
        commands = self.commands(2)
        self.assertEqual(commands[:2], ["cd /d C:\\palvorn\\example", "C:\\palvorn\\palvorn.exe"])
        code, output = self.cmd(*commands)
        self.assertEqual(code, 0, output)
        with open(os.path.join(self.kit, "example", "MASTER.LST"), "rb") as f:
            self.assertTrue(f.read().startswith(b"\xcd" * 80 + b"\r\n"))
        self.assertIn(b"Palvorn complete! MASTER.LST made", output)

    def test_a_host_checked_with_nul_then_listed_as_step_3_says(self):
        bbs = self.host_in_bbs()
        check = [c for c in self.commands(3) if c.startswith(("cd ", "C:\\palvorn"))]
        self.assertEqual(check, ["cd /d C:\\BBS", "C:\\palvorn\\palvorn.exe NUL",
                                 "C:\\palvorn\\palvorn.exe"])
        code, output = self.cmd(*check[:2])
        self.assertEqual(code, 0, output)
        self.assertIn(b"Palvorn complete! NUL: the list went nowhere.", output)
        self.assertEqual(sorted(os.listdir(bbs)), ["PALVORN.CFG", "data", "files"])
        code, output = self.cmd(check[0], check[2])
        self.assertEqual(code, 0, output)
        self.assertIn("MASTER.LST", os.listdir(bbs))

    def test_the_check_from_a_window_opened_anywhere(self):
        # The console window opened in directories of drive Z: of 9 to 40
        # characters, left for C:\\BBS: Wine's answer to the size of a
        # drive's current directory is short for some of these lengths.
        self.host_in_bbs()
        scratch = tempfile.mkdtemp(prefix="w-", dir="/tmp")
        self.addCleanup(shutil.rmtree, scratch, True)
        for length in range(9, 41):
            start = os.path.join(scratch, "d" * max(1, length - len(dos_path(scratch)) - 1))
            os.makedirs(start, exist_ok=True)
            with self.subTest(length=len(dos_path(start))):
                # A crash under Wine waits for its debugger: a minute, time enough
                # for a cmd window of a loaded machine to start and end.
                code, output = self.cmd("cd /d C:\\BBS", "C:\\palvorn\\palvorn.exe NUL",
                                        start=start, timeout=60)
                self.assertEqual(code, 0, output)
                self.assertIn(b"Palvorn complete! NUL: the list went nowhere.", output)

    def test_the_task_for_a_path_with_a_space_as_step_4_shows_it(self):
        (line,) = re.findall(r"^ *(<Arguments>.*</Arguments>)$", self.readme, re.M)
        with open(os.path.join(self.kit, "palvorn-task.xml"), "rb") as f:
            task = re.sub(rb"<Arguments>.*</Arguments>", lambda _: line.encode(), f.read())
        arguments = ElementTree.fromstring(task).findtext(
            TASK + "Actions/" + TASK + "Exec/" + TASK + "Arguments")
        self.assertEqual(arguments,
                         '/c ""C:\\Program Files\\palvorn\\palvorn.exe" >>palvorn.log 2>&1"')
        program_files = os.path.join(DRIVE_C, "Program Files")
        self.assertTrue(os.path.isdir(program_files))
        spaced = self.on_drive_c(os.path.join("Program Files", "palvorn"))
        os.mkdir(spaced)
        shutil.copy(os.path.join(self.kit, "palvorn.exe"), spaced)
        bbs = self.host_in_bbs()
        code, output = self.cmd("cd /d C:\\BBS", "cmd.exe " + arguments)
        self.assertEqual(code, 0, output)
        with open(os.path.join(bbs, "palvorn.log"), "rb") as f:
            self.assertEqual(f.read().count(b"\xfe Palvorn complete! MASTER.LST made"), 1)

    def test_the_log_task_starts_a_fresh_log_before_the_nights_run(self):
        def action(name):
            with open(os.path.join(self.kit, name), "rb") as f:
                task = ElementTree.fromstring(f.read())
            (run,) = task.findall(TASK + "Actions/" + TASK + "Exec")
            start = task.findtext(TASK + "Triggers/" + TASK + "CalendarTrigger/" + TASK
                                  + "StartBoundary")
            return task, start, [run.findtext(TASK + n)
                                 for n in ("Command", "Arguments", "WorkingDirectory")]

        monthly, monthly_start, (command, arguments, directory) = action("palvorn-log-task.xml")
        _, nightly_start, nightly = action("palvorn-task.xml")
        by_month = TASK + "Triggers/" + TASK + "CalendarTrigger/" + TASK + "ScheduleByMonth/"
        self.assertEqual(monthly.findtext(by_month + TASK + "DaysOfMonth/" + TASK + "Day"), "1")
        self.assertEqual(len(monthly.find(by_month + TASK + "Months")), 12)
        self.assertLess(monthly_start[-8:], nightly_start[-8:])  # before the night's run
        self.assertEqual(directory, nightly[2])
        bbs = self.host_in_bbs()
        self.assertEqual(directory, "C:\\BBS")
        night = ["cd /d " + directory, nightly[0] + " " + nightly[1]]
        for _ in range(2):
            self.assertEqual(self.cmd(*night)[0], 0)
        self.assertEqual(self.cmd("cd /d " + directory, command + " " + arguments)[0], 0)
        self.assertNotIn("palvorn.log", os.listdir(bbs))
        with open(os.path.join(bbs, "palvorn.old"), "rb") as f:
            self.assertEqual(f.read().count(b"Palvorn complete!"), 2)
        self.assertEqual(self.cmd(*night)[0], 0)
        with open(os.path.join(bbs, "palvorn.log"), "rb") as f:
            self.assertEqual(f.read().count(b"Palvorn complete!"), 1)


if __name__ == "__main__":
    unittest.main()

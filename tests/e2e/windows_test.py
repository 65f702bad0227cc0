"""palvorn.exe end to end under Wine: the example host and the worked example
against the Linux build, the refusals and exit codes, a Win32 host program
(palvorn_host.exe) that holds FAREA.DAT and the lists with deny modes and
region locks while palvorn runs, and the console on a pseudo-terminal.

Needs PALVORN_EXE, PALVORN_HOST and PALVORN_WINE (a wine wrapper with its
own prefix); PALVORN_LINUX, the Linux build to compare with, is optional."""

import os
import signal
import subprocess
import time
import unittest

import refusals
import support
from wine_host import dos_path
from areas_test import (UTIL_LINES, WORKED_EXAMPLE, area_console, assert_list, console_areas,
                        counter_line, leftovers)

EXE = os.environ.get("PALVORN_EXE", "")
HOST = os.environ.get("PALVORN_HOST", "")
WINE = os.environ.get("PALVORN_WINE", "")
LINUX = os.environ.get("PALVORN_LINUX", "")
BULLET = "\u25a0"
NO_FAREA = BULLET + " Unable to open file: FAREA.DAT!!"
FAREA_READ_ERROR = BULLET + " Read error: FAREA.DAT!"
FAST = 120  # libfaketime speed: the 60 one-second waits take half a second

available = all(os.path.exists(p) for p in (EXE, HOST, WINE))
needs_wine = unittest.skipUnless(available, "palvorn.exe, palvorn_host.exe or wine is missing")


def plain_env(extra=None):
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "FAKETIME")}
    env.update(LC_ALL="C.UTF-8", TERM="dumb")
    env.update(extra or {})
    return env


def run_exe(cwd, args=(), speed=None, timeout=120):
    """palvorn.exe under Wine on the worked example's clock (waits sped up
    by speed), its console piped."""
    env = plain_env(support.faketime_env(support.WORKED_CLOCK, speed))
    return subprocess.run([WINE, EXE, *args], cwd=cwd, env=env, capture_output=True,
                          timeout=timeout)


def start_exe(cwd, args=(), speed=None):
    env = plain_env(support.faketime_env(support.WORKED_CLOCK, speed))
    return subprocess.Popen([WINE, EXE, *args], cwd=cwd, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


def host_program(test, *args, cue=None):
    """palvorn_host.exe on the real clock; with a cue, waits until it has
    printed it. Killed when the test ends."""
    peer = subprocess.Popen([WINE, HOST, *args], env=plain_env(),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def stop():
        if peer.poll() is None:
            peer.kill()
        peer.communicate()
    test.addCleanup(stop)
    if cue:
        support.read_until(peer.stdout, cue)
    return peer


def host_once(*args):
    return subprocess.run([WINE, HOST, *args], env=plain_env(), capture_output=True, timeout=60)


def example_copy(test):
    """A copy of examples/host in a temporary directory."""
    return support.example_host(test).dir


def worked_host(test):
    """The worked example's host: areas 1 and 2, area 2's list missing."""
    host = support.Host(test)
    host.write("files/util.bbs", support.crlf(*UTIL_LINES))
    host.config(name=b"the harbour lights", areas=[1, 2])
    host.farea([(b"Utilities", b"FILES\\UTIL.BBS", 0), (b"New Uploads", b"FILES\\NEW.BBS", 0)])
    return host


@needs_wine
class SameAsLinux(unittest.TestCase):
    def test_example_host_gives_the_linux_list_and_console(self):
        if not os.path.exists(LINUX):
            self.skipTest("no Linux build to compare with (PALVORN_LINUX)")
        on_windows, on_linux = example_copy(self), example_copy(self)
        windows = run_exe(on_windows)
        linux = subprocess.run([LINUX], cwd=on_linux, capture_output=True, timeout=120,
                               env=plain_env(support.faketime_env()))
        self.assertEqual(windows.returncode, 0, windows.stderr)
        self.assertEqual(linux.returncode, 0, linux.stderr)
        with open(os.path.join(on_windows, "MASTER.LST"), "rb") as w, \
                open(os.path.join(on_linux, "MASTER.LST"), "rb") as l:
            assert_list(self, w.read(), l.read())
        self.assertEqual(windows.stderr.decode("utf-8"), linux.stderr.decode("utf-8"))
        self.assertEqual(windows.stdout, b"")

    def test_worked_example_byte_for_byte(self):
        for form in ("DOS relative, other case", "drive and backslashes"):
            with self.subTest(form):
                host = worked_host(self)
                if form == "drive and backslashes":
                    path = dos_path(host.path("FILES", "UTIL.BBS")).encode()
                    host.farea([(b"Utilities", path, 0), (b"New Uploads", b"FILES\\NEW.BBS", 0)])
                result = run_exe(host.dir)
                self.assertEqual(result.returncode, 0, result.stderr)
                assert_list(self, host.read("MASTER.LST"), WORKED_EXAMPLE)
                self.assertEqual(console_areas(result.stderr),
                                 area_console(1, b"Utilities", 2)
                                 + area_console(2, b"New Uploads", 0))
                self.assertEqual(leftovers(host.dir), ["MASTER.LST"])


@needs_wine
class Refusals(unittest.TestCase):
    def test_fatal_messages_and_exit_codes(self):
        cases = [
            ("no configuration", None, (), 1,
             BULLET + " Configuration file PALVORN.CFG not found in current directory!"),
            ("a name DOS cannot take", [1], ("TOOLONGNAME.LST",), 1,
             BULLET + " The file: TOOLONGNAME.LST is not a valid DOS filename!"),
            ("no FAREA.DAT", [1], (), 1, refusals.farea_missing("DATA\\")[-1]),
        ]
        for case, areas, args, code, last in cases:
            with self.subTest(case):
                host = support.Host(self)
                if areas is not None:
                    host.config(areas=areas)
                    os.makedirs(host.path("DATA"))
                started = time.monotonic()
                result = run_exe(host.dir, args)
                self.assertLess(time.monotonic() - started, 30)  # no retries of a missing file
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertEqual(result.stderr.decode("utf-8").rstrip("\n").split("\n")[-1], last)
                self.assertEqual(leftovers(host.dir), [])

    def test_a_farea_that_is_no_file_is_retried_then_reported(self):
        for case in ("a directory", "a FIFO"):
            with self.subTest(case):
                host = support.Host(self)
                host.config(areas=[1])
                os.makedirs(host.path("DATA"))
                if case == "a directory":
                    os.makedirs(host.path("DATA", "FAREA.DAT"))
                else:
                    os.mkfifo(host.path("DATA", "FAREA.DAT"))  # must not hang the open
                result = run_exe(host.dir, speed=FAST, timeout=60)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(console_areas(result.stderr), refusals.farea_missing("DATA\\"))
                self.assertEqual(leftovers(host.dir), [])

    def test_lists_that_are_no_files_are_areas_without_files(self):
        host = support.Host(self)
        host.config(areas=[1, 2])
        host.farea([(b"A FIFO", b"FILES\\PIPE.BBS", 0), (b"A directory", b"FILES", 0)])
        os.makedirs(host.path("FILES"))
        os.mkfifo(host.path("FILES", "PIPE.BBS"))
        result = run_exe(host.dir, speed=FAST, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(console_areas(result.stderr),
                         area_console(1, b"A FIFO", 0) + area_console(2, b"A directory", 0))

    def test_a_list_that_cannot_be_rewritten_is_refused_and_kept(self):
        for case in ("read-only", "a directory"):
            with self.subTest(case):
                host = worked_host(self)
                if case == "read-only":
                    host.write("MASTER.LST", b"previous list\r\n")
                    os.chmod(host.path("MASTER.LST"), 0o444)  # Wine's read-only attribute
                else:
                    os.makedirs(host.path("MASTER.LST"))
                result = run_exe(host.dir, ["master.lst"])
                self.assertEqual(result.returncode, 1, result.stderr)
                refusals.assert_rewrite_refused(self, result.stderr, "MASTER.LST",
                                                refusals.ACCESS_DENIED)
                if case == "read-only":
                    self.assertEqual(host.read("MASTER.LST"), b"previous list\r\n")
                self.assertEqual(leftovers(host.dir), ["MASTER.LST"])

    def test_the_reason_stands_below_the_refusal(self):
        # The table the Linux build's tests share (refusals.py).
        for label, setup, argument, name, _, reason, _ in refusals.CASES:
            if reason is None:
                continue
            with self.subTest(label):
                host = worked_host(self)
                if setup:
                    setup(self, host)
                before = sorted(os.listdir(host.dir))
                result = run_exe(host.dir, [argument])
                self.assertEqual(result.returncode, 1, result.stderr)
                refusals.assert_rewrite_refused(self, result.stderr, name, reason)
                self.assertEqual(sorted(os.listdir(host.dir)), before)

    def test_the_output_name_is_code_page_437_text(self):
        # Wine hands the argument over as UTF-16; palvorn takes it as code
        # page 437 (0x81 is u with diaeresis), upper-cases only ASCII, and
        # names the file with the same character.
        host = worked_host(self)
        result = run_exe(host.dir, ["\u00fcber.lst"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(BULLET + " Sending output to file: \u00fcBER.LST\n", result.stderr.decode())
        self.assertIn("\u00fcBER.LST", os.listdir(host.dir))
        assert_list(self, host.read("\u00fcBER.LST"), WORKED_EXAMPLE)

    def test_nul_takes_the_list_and_leaves_nothing(self):
        host = worked_host(self)
        result = run_exe(host.dir, ["NUL"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(BULLET + " Palvorn complete! NUL: the list went nowhere.\n",
                      result.stderr.decode())
        self.assertEqual(sorted(os.listdir(host.dir)), ["PALVORN.CFG", "data", "files"])


@needs_wine
class ModeUnderWine(unittest.TestCase):
    """Under Wine a file has no access list of its own, only its Unix mode:
    the replaced list keeps the old one's mode where Wine can show it (the
    owner's bits, and the others' where the group's are the same), and
    never grants more than it did."""

    def test_a_replaced_list_never_grants_more(self):
        for old, kept in ((0o600, 0o600), (0o644, 0o644), (0o666, 0o666), (0o640, None),
                          (0o664, None), (0o400 | 0o200, 0o600)):
            with self.subTest(mode=oct(old)):
                host = worked_host(self)
                host.write("MASTER.LST", b"previous list\r\n")
                os.chmod(host.path("MASTER.LST"), old)
                result = run_exe(host.dir)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertNotEqual(host.read("MASTER.LST"), b"previous list\r\n")
                mode = os.stat(host.path("MASTER.LST")).st_mode & 0o7777
                self.assertEqual(mode & ~old, 0, "0o%o over 0o%o" % (mode, old))
                if kept is not None:
                    self.assertEqual(mode, kept)


@needs_wine
class Questions(unittest.TestCase):
    def test_usage_and_version_on_standard_output_and_nothing_made(self):
        usage = "Usage: palvorn [LISTNAME]\n"
        for question, start in (("--help", usage), ("/?", usage), ("-h", usage),
                                ("--version", "Palvorn v2.4\n")):
            with self.subTest(question):
                host = worked_host(self)
                result = run_exe(host.dir, [question])
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                shown = result.stdout.decode("ascii")
                self.assertTrue(shown.startswith(start), shown)
                self.assertNotIn("\r", shown)  # a pipe takes the Linux build's text
                self.assertEqual(sorted(os.listdir(host.dir)), ["PALVORN.CFG", "data", "files"])
        usage = run_exe(worked_host(self).dir, ["/?"]).stdout.decode("ascii")
        self.assertIn("palvorn.html", usage)
        self.assertNotIn("PALVORN_DRIVE", usage)  # the drives are Windows' own


@needs_wine
class Log(unittest.TestCase):
    """The console and standard output appended to one file on the disk, as
    a scheduled task's cmd /c palvorn >>palvorn.log 2>&1 has them: the text
    of the Linux build's console in code page 437 with CR LF line ends, the
    form of the master list, run after run."""

    def test_a_log_is_the_console_in_code_page_437_with_cr_lf(self):
        host = worked_host(self)
        host.farea([(b"Caf\x82 Utilities", b"FILES\\UTIL.BBS", 0),
                    (b"New Uploads", b"FILES\\NEW.BBS", 0)])
        log = host.path("PALVORN.LOG")
        env = plain_env(support.faketime_env())
        for args in ([], [], ["--version"]):
            with open(log, "ab") as f:
                done = subprocess.run([WINE, EXE, *args], cwd=host.dir, env=env, stdout=f,
                                      stderr=subprocess.STDOUT, timeout=120)
            self.assertEqual(done.returncode, 0)
        with open(log, "rb") as f:
            logged = f.read()
        runs = logged.split(b"Palvorn v2.4\r\n")
        self.assertEqual(len(runs), 4, logged)  # two runs' banners, then the version
        self.assertEqual((runs[0], runs[2], runs[3]), (b"", runs[1], b""))
        self.assertNotIn(b"\n", logged.replace(b"\r\n", b""))
        self.assertIn(b"[1]: Caf\x82 Utilities\r\n", runs[1])
        self.assertIn(b"\xfe Palvorn complete! MASTER.LST made in current directory. \r\n",
                      runs[1])
        if os.path.exists(LINUX):
            linux = subprocess.run([LINUX], cwd=host.dir, env=env, capture_output=True,
                                   timeout=120)
            self.assertEqual(b"Palvorn v2.4\r\n" + runs[1],
                             linux.stderr.decode("utf-8").encode("cp437").replace(b"\n", b"\r\n"))


@needs_wine
class Faults(unittest.TestCase):
    """Devices that refuse the writes, as Wine passes Linux's errors on."""

    def test_a_full_disk_is_the_report_and_keeps_the_previous_list(self):
        host = support.Host(self)
        # More than one block of the list's buffer (256 KiB): the write of
        # a block fails, not the last one's at the close.
        lines = [b"F%06d.ZIP %d  a file of the area" % (i, i) for i in range(1, 20001)]
        host.write("FILES/BIG.BBS", support.crlf(*lines))
        host.farea([(b"Area 1", dos_path(host.path("FILES", "BIG.BBS")).encode(), 0)])
        out = host.path("out")
        os.mkdir(out)
        support.mount_small_tmpfs(self, out)
        with open(os.path.join(out, "PALVORN.CFG"), "wb") as f:
            f.write(support.crlf(b"full disk", b"", dos_path(host.path("data")).encode(), b"",
                                 b"1"))
        with open(os.path.join(out, "MASTER.LST"), "wb") as f:
            f.write(b"previous list\r\n")
        result = run_exe(out)
        self.assertEqual(result.stdout, b"Runtime error 101 at write of MASTER.LST.\n")
        self.assertEqual(result.returncode, 101)
        self.assertEqual(sorted(os.listdir(out)), ["MASTER.LST", "PALVORN.CFG"])
        with open(os.path.join(out, "MASTER.LST"), "rb") as f:
            self.assertEqual(f.read(), b"previous list\r\n")

    def test_a_console_that_cannot_be_written_is_the_report(self):
        host = worked_host(self)
        env = plain_env(support.faketime_env())
        with open("/dev/full", "wb") as full:
            result = subprocess.run([WINE, EXE], cwd=host.dir, env=env, stdout=subprocess.PIPE,
                                    stderr=full, timeout=60)
        self.assertEqual((result.stdout, result.returncode),
                         (b"Runtime error 101 at console output.\n", 101))
        self.assertEqual(sorted(os.listdir(host.dir)), ["PALVORN.CFG", "data", "files"])

    def test_the_report_of_a_list_on_a_failed_standard_output_is_on_the_console(self):
        host = worked_host(self)
        env = plain_env(support.faketime_env())
        with open("/dev/full", "wb") as full:
            result = subprocess.run([WINE, EXE, "CON"], cwd=host.dir, env=env, stdout=full,
                                    stderr=subprocess.PIPE, timeout=60)
        self.assertTrue(result.stderr.endswith(b"\nRuntime error 101 at close of CON.\n"),
                        result.stderr[-200:])
        self.assertEqual(result.returncode, 101)


@needs_wine
class HeldByTheHost(unittest.TestCase):
    """palvorn_host.exe holds files the way a running host does."""

    def farea_path(self, host):
        return dos_path(host.path("data", "FAREA.DAT"))

    def list_path(self, host):
        return dos_path(host.path("files", "util.bbs"))

    def test_farea_held_deny_all_for_a_while_is_waited_for(self):
        host = worked_host(self)
        host_program(self, "hold", self.farea_path(host), "all", "3", cue=b"held")
        started = time.monotonic()
        result = run_exe(host.dir)  # waits of real length
        self.assertGreater(time.monotonic() - started, 1.5)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(console_areas(result.stderr),
                         area_console(1, b"Utilities", 2) + area_console(2, b"New Uploads", 0))

    def test_farea_held_through_every_attempt_keeps_the_previous_list(self):
        host = worked_host(self)
        host.write("MASTER.LST", b"previous list\r\n")
        host_program(self, "hold", self.farea_path(host), "all", "3600", cue=b"held")
        started = time.monotonic()
        result = run_exe(host.dir, speed=FAST)
        self.assertLess(time.monotonic() - started, 30)  # the 60 waits on the faked clock
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(console_areas(result.stderr), refusals.farea_missing("DATA\\"))
        self.assertEqual(host.read("MASTER.LST"), b"previous list\r\n")
        self.assertEqual(leftovers(host.dir), ["MASTER.LST"])

    def test_a_run_ended_while_it_waits_leaves_the_previous_list_alone(self):
        # Wine turns SIGINT into Ctrl-C, the break; SIGTERM and SIGKILL end
        # the process without a word. The fresh list is marked for deletion
        # until it is complete, so the system removes it even then.
        cases = [(signal.SIGINT, 255, b"^C\n"), (signal.SIGTERM, -signal.SIGTERM, None),
                 (signal.SIGKILL, -signal.SIGKILL, None)]
        for sent, code, last in cases:
            with self.subTest(sent.name):
                host = worked_host(self)
                host.write("MASTER.LST", b"previous list\r\n")
                host_program(self, "hold", self.farea_path(host), "all", "3600", cue=b"held")
                run = start_exe(host.dir)
                support.read_until(run.stderr, b"-" * 80 + b"\n")  # the fresh list is made
                self.assertEqual(len(leftovers(host.dir)), 2)
                run.send_signal(sent)
                _, rest = run.communicate(timeout=60)
                self.assertEqual(run.returncode, code, rest)
                if last:
                    self.assertTrue(rest.endswith(last), rest)
                deadline = time.monotonic() + 10
                while len(leftovers(host.dir)) > 1 and time.monotonic() < deadline:
                    time.sleep(0.05)  # the server closes a killed process's handles
                self.assertEqual(leftovers(host.dir), ["MASTER.LST"])
                self.assertEqual(host.read("MASTER.LST"), b"previous list\r\n")

    def test_a_list_held_deny_all_for_a_while_is_listed(self):
        host = worked_host(self)
        host_program(self, "hold", self.list_path(host), "all", "3", cue=b"held")
        result = run_exe(host.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(console_areas(result.stderr),
                         area_console(1, b"Utilities", 2) + area_console(2, b"New Uploads", 0))
        assert_list(self, host.read("MASTER.LST"), WORKED_EXAMPLE)

    def test_a_record_locked_throughout_is_a_read_error(self):
        host = worked_host(self)
        record = support.make_farea.RECORD_SIZE
        host_program(self, "lock", self.farea_path(host), "0", str(record), "3600", cue=b"locked")
        result = run_exe(host.dir, speed=FAST)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(console_areas(result.stderr), [FAREA_READ_ERROR])
        self.assertEqual(leftovers(host.dir), [])

    def test_a_list_locked_throughout_is_a_share_error(self):
        host = worked_host(self)
        host_program(self, "lock", self.list_path(host), "0", "10", "3600", cue=b"locked")
        result = run_exe(host.dir, speed=FAST)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(console_areas(result.stderr),
                         ["Now processing file area [1]: Utilities",
                          BULLET + " Read error: FILES\\UTIL.BBS (Share error)"])
        self.assertEqual(leftovers(host.dir), [])

    def test_the_host_cannot_rewrite_a_list_while_it_is_copied(self):
        # The master list goes to a FIFO that nobody reads yet, so palvorn
        # stops in the middle of the copy, the list's lock held, until the
        # test reads. A lock probe of the host tells when it holds it.
        host = support.Host(self)
        lines = [b"F%06d.ZIP %d  a file of the area" % (i, i) for i in range(1, 20001)]
        host.write("files/big.bbs", support.crlf(*lines))
        host.config(areas=[1])
        host.farea([(b"Everything", b"FILES\\BIG.BBS", 0)])
        listed = dos_path(host.path("files", "big.bbs"))
        os.mkfifo(host.path("PIPE.LST"))
        run = start_exe(host.dir, ["PIPE.LST"])
        self.addCleanup(lambda: run.poll() is None and run.kill())
        support.read_until(run.stderr, b"Now processing file area [1]: Everything\n")
        deadline = time.monotonic() + 30
        while host_once("lock", listed, "0", "999999999", "0").returncode != 3:
            self.assertLess(time.monotonic(), deadline, "palvorn never held the list")
            time.sleep(0.05)
        refused = host_once("write", listed, "rewritten")
        with open(host.path("PIPE.LST"), "rb") as fifo:
            master = fifo.read()
        _, rest = run.communicate(timeout=120)
        self.assertEqual((refused.returncode, refused.stdout.strip()), (4, b"lock error 33"))
        self.assertEqual(run.returncode, 0, rest)
        self.assertIn(counter_line(len(lines)).encode(), rest)
        self.assertIn(support.crlf(*lines), master)
        self.assertEqual(host.read("files/big.bbs"), support.crlf(*lines))  # the host was kept out
        done = host_once("write", listed, "rewritten")
        self.assertEqual(done.stdout.strip(), b"written")  # and gets in once palvorn is done


@needs_wine
class ConsoleOnAPseudoTerminal(unittest.TestCase):
    """Wine's console on a Linux terminal: palvorn's console colours come
    through it as SGR sequences, which pyte renders."""

    def terminal(self, host, env=None):
        return support.Terminal(host.dir, command=[WINE, EXE],
                                env=dict(support.faketime_env(), WINEDEBUG="-all", **(env or {})))

    def test_banner_colours_and_the_file_counter(self):
        host = worked_host(self)
        screen = self.terminal(host)
        self.assertEqual(screen.finish(), 0, screen.raw[-2000:])
        rows = [row.rstrip() for row in screen.lines()]
        self.assertEqual(rows[0], "Palvorn v2.4")
        self.assertEqual(screen.colour_at(0, 0), 11)
        self.assertEqual(rows[1], "Builds one master file list from the configured file areas.")
        self.assertEqual(screen.colour_at(1, 0), 12)
        counter = rows.index(counter_line(2))
        self.assertEqual(screen.colour_at(counter, 31), 11)  # the last digit, column 32
        self.assertEqual(rows[counter - 1], "Now processing file area [1]: Utilities")
        self.assertEqual([screen.colour_at(counter - 1, c) for c in (0, 26, 31)], [14, 12, 9])
        done = next(r for r, row in enumerate(rows)
                    if row.startswith(BULLET + " Palvorn complete!"))
        self.assertEqual([screen.colour_at(done, 0), screen.colour_at(done, 20)], [10, 5])

    def test_a_wait_is_shown_on_the_counters_row_then_rubbed_out(self):
        # FAREA.DAT held deny-all for four seconds: the open's attempts,
        # one a second, on the row below the rule, then the first area's
        # header over it.
        host = worked_host(self)
        host_program(self, "hold", dos_path(host.path("data", "FAREA.DAT")), "all", "4",
                     cue=b"held")
        screen = self.terminal(host)
        wait = "     Waiting for DATA\\farea.dat: attempt 2 of 60"
        self.assertTrue(screen.wait_for(wait), screen.raw[-2000:])
        rows = [row.rstrip() for row in screen.lines()]
        row = rows.index(wait)
        self.assertEqual(rows[row - 1], "-" * 80)  # the console window wraps after the rule
        self.assertEqual({screen.colour_at(row, c) for c in range(len(wait))}, {11})
        self.assertEqual(screen.finish(), 0, screen.raw[-2000:])
        rows = [row.rstrip() for row in screen.lines()]
        self.assertEqual(rows[row], "Now processing file area [1]: Utilities")
        self.assertFalse([r for r in rows if "Waiting" in r], rows)

    def test_ctrl_c_while_waiting_ends_the_run_and_keeps_the_previous_list(self):
        host = worked_host(self)
        host.write("MASTER.LST", b"previous list\r\n")
        host_program(self, "hold", dos_path(host.path("data", "FAREA.DAT")), "all", "3600",
                     cue=b"held")
        screen = self.terminal(host)
        self.assertTrue(screen.wait_for("-" * 80))
        time.sleep(1)
        os.write(screen.fd, b"\x03")
        self.assertEqual(screen.finish(), 255, screen.raw[-2000:])
        self.assertIn("^C", "\n".join(screen.lines()))
        self.assertEqual(host.read("MASTER.LST"), b"previous list\r\n")
        self.assertEqual(leftovers(host.dir), ["MASTER.LST"])


@needs_wine
class Replacement(unittest.TestCase):
    """The list's replacement under Wine: the exit code agrees with the list
    on disk when a break comes in the commit, what a run killed in the
    commit leaves goes with the next run, and a target renamed away while
    palvorn runs is a new list. (A console close cannot be sent in
    the commit: Wine ends the process at once on SIGHUP and SIGTERM.)"""

    def signalled_at_the_flush(self, host, sig):
        """palvorn.exe run in host with strace sending sig as the fresh list
        is flushed, after its close and before the move (the only fsync of
        palvorn.exe's process); the finished process."""
        if support.STRACE is None:
            self.skipTest("strace is not installed")
        trace = os.path.join(support.Host(self).dir, "trace")
        command = support.strace_prefix(trace, "fsync", preload=support.faketime_env())
        command += ["-e", "inject=fsync:signal=" + sig]
        result = subprocess.run(command + [WINE, EXE], cwd=host.dir, env=plain_env(),
                                capture_output=True, timeout=120)
        with open(trace) as f:
            self.assertRegex(f.read(),
                             r"fsync\(\d+\)[^\n]*\n\d+ +(---|\+\+\+ killed by) %s " % sig)
        return result

    def test_a_break_in_the_commit_ends_as_the_list_on_disk_says(self):
        # Wine turns SIGINT into Ctrl-C, whose handler runs on a thread of
        # its own. It notes the break after the move has been made, so the
        # run has completed; were it noted before, the run would end with
        # 255 and the previous list.
        host = worked_host(self)
        host.write("MASTER.LST", b"previous list\r\n")
        result = self.signalled_at_the_flush(host, "SIGINT")
        shown = result.stderr.decode()
        self.assertIn(result.returncode, (0, 255), shown)
        if result.returncode == 0:
            self.assertIn(BULLET + " Palvorn complete! MASTER.LST made in current directory.",
                          shown)
            assert_list(self, host.read("MASTER.LST"), WORKED_EXAMPLE)
        else:
            self.assertTrue(shown.endswith("^C\n"), shown[-200:])
            self.assertEqual(host.read("MASTER.LST"), b"previous list\r\n")
        self.assertEqual(leftovers(host.dir), ["MASTER.LST"])

    def test_what_a_run_killed_in_the_commit_leaves_goes_with_the_next_run(self):
        # Closed whole, the fresh list has lost its mark for deletion: a
        # kill before the move leaves it under its hidden name.
        host = worked_host(self)
        host.write("MASTER.LST", b"previous list\r\n")
        self.assertEqual(self.signalled_at_the_flush(host, "SIGKILL").returncode, -signal.SIGKILL)
        deadline = time.monotonic() + 10
        while len(leftovers(host.dir)) != 2 and time.monotonic() < deadline:
            time.sleep(0.05)  # the server closes a killed process's handles
        hidden = [n for n in leftovers(host.dir) if n != "MASTER.LST"]
        self.assertEqual(len(hidden), 1, leftovers(host.dir))
        assert_list(self, host.read(hidden[0]), WORKED_EXAMPLE)
        self.assertEqual(host.read("MASTER.LST"), b"previous list\r\n")
        result = run_exe(host.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(leftovers(host.dir), ["MASTER.LST"])
        assert_list(self, host.read("MASTER.LST"), WORKED_EXAMPLE)

    def test_a_target_renamed_away_during_the_run_is_a_new_list(self):
        host = worked_host(self)
        host.write("MASTER.LST", b"previous list\r\n")
        host_program(self, "hold", dos_path(host.path("data", "FAREA.DAT")), "all", "2",
                     cue=b"held")
        run = start_exe(host.dir)
        support.read_until(run.stderr, b"-" * 80 + b"\n")  # the fresh list is made
        os.rename(host.path("MASTER.LST"), host.path("MASTER.OLD"))
        _, rest = run.communicate(timeout=60)
        self.assertEqual(run.returncode, 0, rest)
        assert_list(self, host.read("MASTER.LST"), WORKED_EXAMPLE)
        self.assertEqual(host.read("MASTER.OLD"), b"previous list\r\n")
        self.assertEqual(leftovers(host.dir), ["MASTER.LST"])


if __name__ == "__main__":
    unittest.main()

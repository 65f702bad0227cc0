"""The program driver end to end: the built palvorn in temporary directories,
its console piped (plain text, "\\n" line ends), checked for the exact text
it shows, its exit code, and the files it leaves behind."""

import os
import re
import shutil
import socket
import subprocess
import unittest

import refusals
import support

BANNER = "Palvorn v2.4\nBuilds one master file list from the configured file areas.\n"
RULE = "-" * 80
DEFAULT_NOTICE = "\n■ No file name given -- defaulting to MASTER.LST\n"
NO_CONFIG = BANNER + "\n■ Configuration file PALVORN.CFG not found in current directory!\n"


def sending(name):
    return "\n■ Sending output to file: " + name + "\n"


def completed(notice, name):
    """The whole console of a run without areas that ends normally."""
    return (BANNER + notice + RULE + "\n" + "\n" + RULE + "\n"
            + "■ Palvorn complete! " + name + " made in current directory. \n\n")


def invalid_name(argument):
    return BANNER + "\n■ The file: " + argument + " is not a valid DOS filename!\n"


def rewrite_refused(name, reason):
    return (BANNER + sending(name) + "■ Error in attempting re-write of file: " + name + "\n"
            + reason + "\n")


def snapshot(directory):
    """Every entry under directory (hidden ones too) with its bytes, None
    for a directory, the mode of a link or another file that is not
    regular."""
    entries = {}
    for root, dirs, files in os.walk(directory):
        for d in dirs:
            entries[os.path.relpath(os.path.join(root, d), directory)] = None
        for f in files:
            path = os.path.join(root, f)
            if os.path.islink(path) or not os.path.isfile(path):
                entries[os.path.relpath(path, directory)] = os.lstat(path).st_mode
                continue
            with open(path, "rb") as handle:
                entries[os.path.relpath(path, directory)] = handle.read()
    return entries


def run_unprivileged(cwd, args=(), mode=0o777):
    """palvorn as a user whom a file without write bits keeps from writing
    it. Root may write any file, so a run as root drops to the user nobody
    (the directory given the mode, by default opened to everyone)."""
    command = [support.PALVORN]
    if os.geteuid() == 0:
        if not shutil.which("setpriv"):
            raise unittest.SkipTest("running as root without setpriv")
        command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
        os.chmod(cwd, mode)
    env = dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb")
    return subprocess.run(command + list(args), cwd=cwd, env=env, capture_output=True, timeout=60)


def run_on_console(cwd, stderr, preexec_fn=None):
    """palvorn with its console (standard error) on the given file, or
    closed by preexec_fn; standard output piped."""
    env = dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb")
    return subprocess.run([support.PALVORN], cwd=cwd, env=env, stdout=subprocess.PIPE,
                          stderr=stderr, preexec_fn=preexec_fn, timeout=60)


class DriverTest(unittest.TestCase):
    def host(self, areas=()):
        h = support.Host(self)
        h.config(areas=areas)
        return h

    def assertRun(self, result, console, code):
        self.assertEqual(result.stderr.decode("utf-8"), console)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.returncode, code)


class ConfigurationMissing(DriverTest):
    def test_refused_before_the_argument_is_looked_at(self):
        for args in ((), ("ABCDEFGHI",), ("out.lst",)):
            with self.subTest(args=args):
                h = support.Host(self)
                self.assertRun(support.run(h.dir, args), NO_CONFIG, 1)
                self.assertEqual(os.listdir(h.dir), [])

    def test_a_configuration_that_may_not_be_opened_counts_as_missing(self):
        # One open attempt, before the argument is looked at: no waiting.
        h = self.host()
        os.chmod(h.path("PALVORN.CFG"), 0)
        self.assertRun(run_unprivileged(h.dir, ["ABCDEFGHI"]), NO_CONFIG, 1)
        self.assertEqual(os.listdir(h.dir), ["PALVORN.CFG"])

    def test_a_read_only_configuration_is_read(self):
        h = self.host()
        os.chmod(h.path("PALVORN.CFG"), 0o444)
        self.assertRun(run_unprivileged(h.dir), completed(DEFAULT_NOTICE, "MASTER.LST"), 0)
        self.assertTrue(os.path.isfile(h.path("MASTER.LST")))


class NameRule(DriverTest):
    def test_accepted_names_are_upper_cased_and_made(self):
        # argument, ListFileName, the file it makes
        cases = [
            ("ABCDEFGH", "ABCDEFGH", "ABCDEFGH"),
            ("ABCDEFGH.LISTING", "ABCDEFGH.LISTING", "ABCDEFGH.LISTING"),
            ("abcdefgh.", "ABCDEFGH.", "ABCDEFGH"),  # a trailing dot means nothing
            ("list.txt", "LIST.TXT", "LIST.TXT"),
            ("a.b.c.d.e.f.g.h.i", "A.B.C.D.E.F.G.H.I", "A.B.C.D.E.F.G.H.I"),
            (".lst", ".LST", ".LST"),
            ("C:OUT.LST", "C:OUT.LST", "OUT.LST"),
        ]
        for argument, name, made in cases:
            with self.subTest(argument=argument):
                h = self.host()
                self.assertRun(support.run(h.dir, [argument]), completed(sending(name), name), 0)
                self.assertEqual(sorted(os.listdir(h.dir)), sorted(["PALVORN.CFG", made]))

    def test_refused_names_are_quoted_as_typed(self):
        for argument in ("ABCDEFGHI", "abcdefghi.l", "C:\\LISTS\\OUT.LST", "ABCDEFGHIJKLMNOP"):
            with self.subTest(argument=argument):
                h = self.host()
                self.assertRun(support.run(h.dir, [argument]), invalid_name(argument), 1)
                self.assertEqual(os.listdir(h.dir), ["PALVORN.CFG"])

    def test_only_the_first_argument_counts_and_the_others_are_named(self):
        # args, the line below the output's name (as typed, in any case)
        cases = [(["one.lst", "ABCDEFGHIJKL", "two.lst"],
                  "■ Extra arguments ignored: ABCDEFGHIJKL two.lst\n"),
                 (["one.lst", "b"], "■ Extra argument ignored: b\n")]
        for args, ignored in cases:
            with self.subTest(args=args):
                h = self.host()
                result = support.run(h.dir, args)
                self.assertRun(result, completed(sending("ONE.LST") + ignored, "ONE.LST"), 0)
                self.assertEqual(sorted(os.listdir(h.dir)), ["ONE.LST", "PALVORN.CFG"])


class CreateRefused(DriverTest):
    def test_the_list_cannot_be_made_and_nothing_changes(self):
        def directory(h):
            os.mkdir(h.path("OUT.LST"))

        def read_only(h):
            h.write("OUT.LST", b"old list\r\n")
            os.chmod(h.path("OUT.LST"), 0o444)

        def socket_there(h):
            listening = socket.socket(socket.AF_UNIX)
            self.addCleanup(listening.close)
            listening.bind(h.path("OUT.LST"))

        def link_through_a_file(h):
            h.write("REGULAR", b"a file, not a directory\r\n")
            os.symlink("REGULAR/OUT.LST", h.path("OUT.LST"))

        # setup, argument, ListFileName, the reason below the refusal
        cases = [
            (directory, "out.lst", "OUT.LST", refusals.ACCESS_DENIED),
            (read_only, "out.lst", "OUT.LST", refusals.ACCESS_DENIED),
            (socket_there, "out.lst", "OUT.LST", "■ Not ready (DOS error 152): no disk in the"
             " drive, or nothing behind the device"),
            (link_through_a_file, "out.lst", "OUT.LST", refusals.PATH_NOT_FOUND),
            (None, "palvorn.cfg", "PALVORN.CFG", refusals.ACCESS_DENIED),
            (None, "./PALVORN.CFG", "./PALVORN.CFG", refusals.ACCESS_DENIED),
            (None, "NO\\OUT.LST", "NO\\OUT.LST", refusals.PATH_NOT_FOUND),
            (None, "", "", refusals.NAME_REFUSED),
        ]
        for setup, argument, name, reason in cases:
            with self.subTest(argument=argument, setup=setup and setup.__name__):
                h = self.host()
                if setup:
                    setup(h)
                before = snapshot(h.dir)
                self.assertRun(support.run(h.dir, [argument]), rewrite_refused(name, reason), 1)
                self.assertEqual(snapshot(h.dir), before)

    def test_the_reason_stands_below_the_refusal(self):
        # The table both builds share; the message itself is as it was.
        for label, setup, argument, name, reason, _, mode in refusals.CASES:
            with self.subTest(label):
                h = self.host()
                if setup:
                    setup(self, h)
                before = snapshot(h.dir)
                if mode is None:
                    result = support.run(h.dir, [argument])
                else:
                    result = run_unprivileged(h.dir, [argument], mode)
                self.assertRun(result, rewrite_refused(name, reason), 1)
                self.assertEqual(snapshot(h.dir), before)


class Completion(DriverTest):
    def test_no_areas_makes_a_list_with_zero_totals(self):
        h = self.host()
        self.assertRun(support.run(h.dir), completed(DEFAULT_NOTICE, "MASTER.LST"), 0)
        master = h.read("MASTER.LST")
        self.assertTrue(master.endswith(b"\r\n"))
        self.assertNotIn(b"\x1a", master)
        self.assertEqual(master.count(b": 0\r\n"), 4)  # the summary's four totals
        self.assertEqual(sorted(os.listdir(h.dir)), ["MASTER.LST", "PALVORN.CFG"])

    def test_a_replaced_list_keeps_its_mode(self):
        h = self.host()
        h.write("MASTER.LST", b"previous list\r\n")
        os.chmod(h.path("MASTER.LST"), 0o640)
        self.assertEqual(support.run(h.dir).returncode, 0)
        self.assertNotEqual(h.read("MASTER.LST"), b"previous list\r\n")
        self.assertEqual(os.stat(h.path("MASTER.LST")).st_mode & 0o7777, 0o640)
        self.assertEqual(sorted(os.listdir(h.dir)), ["MASTER.LST", "PALVORN.CFG"])

    def test_with_standard_input_closed_a_file_may_take_descriptor_0(self):
        # The first descriptor free is then 0: the directory read to find
        # PALVORN.CFG, the configuration, then the fresh list hold it in turn.
        h = self.host(areas=[1])
        h.farea([(b"Utilities", b"FILES\\UTIL.BBS", 0)])
        h.write("FILES/UTIL.BBS", b"EDITOR.ZIP 52000 An editor\r\n")
        # No libfaketime here: its own files would take descriptor 0 first.
        env = dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb")
        made = []
        for preexec_fn in (None, lambda: os.close(0)):
            result = subprocess.run([support.PALVORN], cwd=h.dir, env=env, capture_output=True,
                                    stdin=subprocess.DEVNULL, preexec_fn=preexec_fn, timeout=60)
            self.assertEqual(result.returncode, 0, result.stderr)
            made.append((result.stderr, support.undated(h.read("MASTER.LST"))))
        self.assertEqual(made[1], made[0])
        self.assertIn(b"EDITOR.ZIP 52000", made[1][1])


class FailedRun(DriverTest):
    def test_the_previous_list_survives_byte_for_byte(self):
        h = self.host(areas=[1])  # its FAREA.DAT is missing
        previous = b"previous list\r\n" + bytes(range(256))
        h.write("MASTER.LST", previous)
        result = support.run(h.dir)
        self.assertRun(result, BANNER + DEFAULT_NOTICE + RULE + "\n"
                       + "\n".join(refusals.farea_missing("DATA\\")) + "\n", 1)
        self.assertEqual(h.read("MASTER.LST"), previous)
        self.assertEqual(sorted(os.listdir(h.dir)), ["MASTER.LST", "PALVORN.CFG"])


class Questions(DriverTest):
    """--help, -h and /? show the usage, --version the version, on standard
    output: nothing read, nothing made, in a host's directory or not."""

    def test_answered_without_a_look_at_the_directory(self):
        cases = [(q, "Usage: palvorn [LISTNAME]\n") for q in ("--help", "-h", "-H", "/?", "--Help")]
        cases += [(q, "Palvorn v2.4\n") for q in ("--version", "-v", "-V")]
        for question, start in cases:
            for configured in (True, False):
                with self.subTest(question=question, configured=configured):
                    h = self.host() if configured else support.Host(self)
                    before = snapshot(h.dir)
                    result = support.run(h.dir, [question, "OTHER.LST"])
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                    self.assertTrue(result.stdout.decode().startswith(start), result.stdout)
                    self.assertEqual(snapshot(h.dir), before)
        usage = support.run(support.Host(self).dir, ["--help"]).stdout.decode()
        for said in ("PALVORN.CFG", "FAREA.DAT", "MASTER.LST", "PALVORN_DRIVE_C", "man palvorn"):
            self.assertIn(said, usage)
        self.assertLessEqual(max(len(line) for line in usage.split("\n")), 79)

    @unittest.skipUnless(support.strace_works(), "strace cannot trace here")
    def test_not_even_the_configuration_is_looked_for(self):
        h = self.host()
        trace = os.path.join(support.Host(self).dir, "trace")
        result = subprocess.run([support.STRACE, "-f", "-q", "-o", trace, "-e", "trace=%file",
                                 support.PALVORN, "--help"], cwd=h.dir, capture_output=True,
                                timeout=60, env=support.without_leak_check(dict(os.environ)))
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(trace) as f:
            calls = f.read()
        self.assertIn("execve(", calls)  # the trace saw the run
        self.assertNotIn("palvorn.cfg", calls.lower())
        self.assertNotIn("master.lst", calls.lower())

    def test_other_arguments_are_names(self):
        for argument, made in (("-X", "-X"), ("--helpme", "--HELPME"), ("-help", "-HELP"),
                               ("-vv", "-VV")):
            with self.subTest(argument=argument):
                h = self.host()
                self.assertRun(support.run(h.dir, [argument]), completed(sending(made), made), 0)
                self.assertEqual(sorted(os.listdir(h.dir)), sorted([made, "PALVORN.CFG"]))

    def test_an_answer_that_cannot_be_written_is_no_success(self):
        with open("/dev/full", "wb") as full:
            result = subprocess.run([support.PALVORN, "--help"], stdout=full,
                                    cwd=support.Host(self).dir, timeout=60)
        self.assertEqual(result.returncode, 1)


class ConsoleFailure(unittest.TestCase):
    def test_a_console_that_cannot_be_written_ends_with_the_report(self):
        h = support.Host(self)
        h.config()
        with open("/dev/full", "wb") as full:
            result = run_on_console(h.dir, full)
        self.assertEqual(result.stdout, b"Runtime error 101 at console output.\n")
        self.assertEqual(result.returncode, 101)
        result = run_on_console(h.dir, None, preexec_fn=lambda: os.close(2))
        self.assertEqual(result.stdout, b"Runtime error 006 at console output.\n")
        self.assertEqual(result.returncode, 6)
        self.assertEqual(os.listdir(h.dir), ["PALVORN.CFG"])

    def test_the_report_of_a_list_on_a_failed_standard_output_reaches_the_console(self):
        """CON as the list on a standard output that fails (a full disk): the
        report is not lost in the stream that failed but shown on the
        console, on a row of its own."""
        h = support.example_host(self)
        with open("/dev/full", "wb") as full:
            env = dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb")
            result = subprocess.run([support.PALVORN, "CON"], cwd=h.dir, env=env, stdout=full,
                                    stderr=subprocess.PIPE, timeout=60)
        shown = result.stderr.decode()
        self.assertEqual(result.returncode, 101, shown)
        self.assertTrue(shown.endswith("      No files in this area!\n"
                                       "Runtime error 101 at close of CON.\n"), shown[-200:])
        self.assertNotIn("MASTER.LST", os.listdir(h.dir))


class BreakFromTheStart(unittest.TestCase):
    """Ctrl-C at any system call palvorn makes, from the first that its own
    code makes on: strace sends SIGINT as each of them is made (the N-th
    call of its name), and the run ends as a break, 255, with nothing on
    the disk changed. Before the handlers only the dynamic loader (and a
    sanitizer's start) runs, which nothing of a program precedes: it names
    no file of the run and writes nothing."""

    LOADER_CALLS = {"execve", "brk", "mmap", "munmap", "mprotect", "access", "openat", "read",
                    "pread64", "newfstatat", "close", "arch_prctl", "set_tid_address",
                    "set_robust_list", "rseq", "prlimit64"}

    def test_every_call_from_the_first_gives_255(self):
        if not support.strace_works():
            self.skipTest("strace cannot trace here")
        h = support.example_host(self)
        h.write("MASTER.LST", b"previous list\r\n")
        before = snapshot(h.dir)
        env = support.without_leak_check(dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb"))
        trace = subprocess.run([support.STRACE, "-q", "-o", "/dev/stdout", support.PALVORN,
                                "NUL"], cwd=h.dir, env=env, capture_output=True, text=True)
        calls = [line.split("(", 1) for line in trace.stdout.splitlines() if "(" in line]
        names = [name for name, _ in calls]
        first = next(i for i, (n, a) in enumerate(calls)
                     if n == "rt_sigaction" and a.startswith("SIGINT"))
        loading = calls[:first]
        if not any("libasan" in arguments for _, arguments in loading):
            self.assertLessEqual({name for name, _ in loading}, self.LOADER_CALLS)
            self.assertFalse([a for n, a in loading if n == "openat" and ".so" not in a])
        for name, arguments in loading:
            self.assertNotIn(name, ("write", "ioctl", "unlink", "rename"))
            path = re.match(r'(?:AT_FDCWD, )?"([^"]*)"', arguments)
            if name in ("openat", "newfstatat", "access", "statx", "readlink") and path:
                self.assertTrue(path[1].startswith("/"), (name, arguments))
        until = names.index("write")  # the banner
        made = {}
        for i, name in enumerate(names[:until + 1]):
            made[name] = made.get(name, 0) + 1
            if i < first:
                continue
            with self.subTest(call=name, nth=made[name]):
                inject = "inject=%s:signal=SIGINT:when=%d" % (name, made[name])
                result = subprocess.run([support.STRACE, "-q", "-o", "/dev/null", "-e",
                                         "trace=" + name, "-e", inject, support.PALVORN],
                                        cwd=h.dir, env=env, capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 255, result.stderr[-300:])
                self.assertTrue(result.stderr.endswith(b"^C\n"), result.stderr[-300:])
                self.assertEqual(snapshot(h.dir), before)


if __name__ == "__main__":
    unittest.main()

"""Names as the host means them, end to end on Linux: output names that DOS
refuses leave no file anywhere, CON is standard output and NUL nothing; a
host whose records hold cut, dotted, spaced and code page 437 names (and a
cut data directory) gives the list of the same host with plain names;
devices and network names as lists are areas without files, at once; a
list behind a directory that may not be read is waited for and reported;
an unmapped drive is named once; the command line is read in the locale's
encoding."""

import os
import shutil
import subprocess
import time
import unittest

import refusals
import support

BULLET = "\u25a0"
UTIL = (b"DISKTIDY.ZIP   48213  DiskTidy 2.1 - sorts directories\r\n"
        b"                      and reports wasted slack space\r\n"
        b"MEMPEEK.ZIP    21760  Shows what sits in memory \x1b[2J\r\n")
GAMES = b"CHESS.ZIP     100000  Chess against the machine\r\n"
COMM = b"TERM.ZIP       65000  A terminal program\r\n"
ETE = b"SUMMER.ZIP      1234  The summer's uploads\r\n"
BYTES = b"BYTES.ZIP       4321  Named by a Linux program, in code page 437\r\n"
PREVIOUS = b"the previous list\r\n"
NO_FILES = "      No files in this area!"


def plain_host(test):
    """The host with plain names: what every other host must list alike."""
    host = support.Host(test)
    host.config(name=b"names host", data_dir=b"DATA", areas=(1, 2, 3, 4, 5))
    for name, data in (("UTIL", UTIL), ("GAMES", GAMES), ("COMM", COMM), ("ETE", ETE),
                       ("BYTES", BYTES)):
        host.write("FILES/%s.BBS" % name, data)
    host.farea([(b"Utilities", b"FILES\\UTIL.BBS", 0), (b"Games", b"FILES\\GAMES.BBS", 0),
                (b"Comms", b"FILES\\COMM.BBS", 0), (b"\x90t\x82", b"FILES\\ETE.BBS", 0),
                (b"Bytes", b"FILES\\BYTES.BBS", 0)], name="DATA/FAREA.DAT")
    return host


def dos_host(test):
    """The same host as DOS kept it and Linux copied it: the data
    directory DATAFILES held as DATAFILE, UTILITIES.BBS as UTILITIE.BBS,
    names with trailing dots and spaces, and code page 437 names on the
    disk in UTF-8 and, written by a Linux program, as their bytes."""
    host = support.Host(test)
    host.config(name=b"names host", data_dir=b"DATAFILES", areas=(1, 2, 3, 4, 5))
    host.write("files/utilitie.bbs", UTIL)
    host.write("files/GAMES.BBS", GAMES)
    host.write("files/Comm.bbs", COMM)
    host.write("files/\u00e9T\u00e9.BBS", ETE)
    host.write(os.fsdecode(b"files/\x94L.BBS"), BYTES)
    host.farea([(b"Utilities", b"FILES\\UTILITIES.BBS", 0), (b"Games", b"FILES.\\GAMES.BBS.", 0),
                (b"Comms", b"FILES\\COMM.BBS   ", 0), (b"\x90t\x82", b"FILES\\\x82T\x82.BBS", 0),
                (b"Bytes", b"FILES\\\x94l.bbs", 0)], name="datafile/FAREA.DAT")
    return host


def run(host, args=(), env=None, **kwargs):
    return support.run(host.dir, args, env=dict(support.faketime_env(), **(env or {})), **kwargs)


def entries_of(directory):
    return set(os.listdir(directory))


REFUSED = ["/X?", "X?.LST", "A*B", "A|B", "A<B", "A>B", 'A"B', "PRN", "COM1", "lpt1.lst", "AUX",
           "CLOCK$", "X.LST\\", "FILES\\", "NO\\NUL", "X.LST:", "PRN:"]


def assert_refused_leave_nothing(test, runner, names, more_places=()):
    """Each name as the output is refused with the create's message, and no
    file appears in the host, in / or in more_places; the previous list
    stays. runner(host, args) runs one build."""
    host = plain_host(test)
    host.write("MASTER.LST", PREVIOUS)
    places = [host.dir, host.path("FILES"), "/", *more_places]
    before = {place: entries_of(place) for place in places}
    test.addCleanup(remove_new, before, names)
    for argument in names:
        with test.subTest(argument):
            result = runner(host, [argument])
            test.assertEqual(result.returncode, 1, result.stderr)
            refusals.assert_rewrite_refused(test, result.stderr, argument.upper())
            for place in places:
                test.assertEqual(entries_of(place), before[place], place)
    test.assertEqual(host.read("MASTER.LST"), PREVIOUS)


def remove_new(before, names):
    """Should a run have made one of the refused names, it goes again."""
    for place, entries in before.items():
        for entry in entries_of(place) - entries:
            if any(entry in name for name in names):
                os.remove(os.path.join(place, entry))


class Names(unittest.TestCase):
    @support.skip_unless_faketime()
    def test_a_dos_host_gives_the_list_of_the_plain_one(self):
        plain, dos = plain_host(self), dos_host(self)
        expected = run(plain)
        self.assertEqual(expected.returncode, 0, expected.stderr)
        self.assertNotIn(b"No files in this area!", plain.read("MASTER.LST"))
        result = run(dos)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(dos.read("MASTER.LST"), plain.read("MASTER.LST"))
        self.assertEqual(result.stderr, expected.stderr)

    @support.skip_unless_faketime()
    def test_con_is_standard_output_and_nul_nothing(self):
        host = plain_host(self)
        made = run(host)
        self.assertEqual(made.returncode, 0, made.stderr)
        listed = host.read("MASTER.LST")
        os.remove(host.path("MASTER.LST"))
        before = entries_of(host.dir), entries_of("/dev")
        self.addCleanup(remove_new, {"/dev": before[1]}, ["NUL"])
        for argument, stdout in (("CON", listed), ("con.lst", listed), ("NUL.LST", b""),
                                 ("\\DEV\\NUL", b""), ("NUL:", b""),
                                 ("CON:", listed), ("NUL .LST", b"")):
            with self.subTest(argument):
                result = run(host, [argument])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, stdout)
                went = "to standard output" if stdout else "nowhere"
                self.assertIn("Palvorn complete! %s: the list went %s.\n" % (argument.upper(), went),
                              result.stderr.decode())
                self.assertEqual((entries_of(host.dir), entries_of("/dev")), before)

    @support.skip_unless_faketime()
    def test_refused_output_names_leave_no_file_anywhere(self):
        assert_refused_leave_nothing(self, run, REFUSED + ["\\\\S\\X", "Q:\\OUT.LST"], ["/dev"])


    def test_devices_and_network_names_are_areas_without_files_at_once(self):
        host = plain_host(self)
        lists = [b"NUL", b"\\DEV\\NUL", b"CON", b"FILES\\COM1.BBS", b"lpt2", b"PRN.BBS",
                 b"\\\\SERVER\\SHARE\\UTIL.BBS", b"//server/share/util.bbs",
                 b"FILES\\UTIL.BBS\\", b"FILES\\UTIL?.BBS", b"FILES\\U*.BBS"]
        host.config(name=b"names host", data_dir=b"DATA", areas=range(1, len(lists) + 1))
        host.farea([(b"Area", name, 0) for name in lists], name="DATA/FAREA.DAT")
        began = time.monotonic()
        result = support.run(host.dir, timeout=60)  # the real clock: a wait would take a minute
        self.assertLess(time.monotonic() - began, 20)
        self.assertEqual(result.returncode, 0, result.stderr)
        shown = result.stderr.decode().split("\n")
        self.assertEqual(shown.count(NO_FILES), len(lists))
        self.assertEqual(host.read("MASTER.LST").count(b"No files in this area!"), len(lists))
        self.assertEqual(result.stdout, b"")

    @support.skip_unless_faketime()
    def test_a_list_behind_a_directory_that_may_not_be_read_is_waited_for(self):
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("needs root and setpriv to run as nobody")
        # (the record's name, the directory's mode): not searchable; or
        # searchable but not readable, where the name differs in case.
        for record, mode, name in ((b"FILES\\SECRET\\LIST.BBS", 0o000, "LIST.BBS"),
                                   (b"files\\secret\\list.bbs", 0o111, "List.bbs")):
            with self.subTest(mode=oct(mode)):
                host = plain_host(self)
                host.write("FILES/SECRET/" + name, UTIL)
                host.farea([(b"Secret", record, 0)], name="DATA/FAREA.DAT")
                host.config(name=b"names host", data_dir=b"DATA", areas=(1,))
                host.write("MASTER.LST", PREVIOUS)
                for path, m in ((host.dir, 0o777), (host.path("MASTER.LST"), 0o666),
                                (host.path("FILES", "SECRET"), mode)):
                    os.chmod(path, m)
                faketime = ["%s=%s" % kv for kv in support.faketime_env(speed=120).items()]
                command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                           "env", *faketime, support.PALVORN]
                began = time.monotonic()
                result = subprocess.run(command, cwd=host.dir, capture_output=True, timeout=60,
                                        env=dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb"))
                self.assertGreater(time.monotonic() - began, 0.3)  # 60 waits, sped up
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertTrue(result.stderr.decode().endswith(
                    BULLET + " Error opening file: " + record.decode() + "\n"), result.stderr)
                self.assertEqual(host.read("MASTER.LST"), PREVIOUS)
                os.chmod(host.path("FILES", "SECRET"), 0o755)

    @support.skip_unless_faketime()
    def test_an_unmapped_drive_is_named_once(self):
        host = plain_host(self)
        lists = [b"D:\\CD\\ONE.BBS", b"FILES\\UTIL.BBS", b"d:\\CD\\TWO.BBS", b"E:\\X.BBS",
                 b"D:FILES\\UTIL.BBS"]  # relative to drive D: here
        host.config(name=b"names host", data_dir=b"DATA", areas=range(1, len(lists) + 1))
        host.farea([(b"Area %d" % n, name, 0) for n, name in enumerate(lists, 1)],
                   name="DATA/FAREA.DAT")
        result = run(host)
        self.assertEqual(result.returncode, 0, result.stderr)
        shown = result.stderr.decode().split("\n")
        d = BULLET + " Drive D: is not mapped (set PALVORN_DRIVE_D)"
        e = BULLET + " Drive E: is not mapped (set PALVORN_DRIVE_E)"
        self.assertEqual([line for line in shown if "is not mapped" in line], [d, e])
        for notice, area in ((d, 1), (e, 4)):
            at = shown.index(notice)
            self.assertEqual(shown[at - 1], "Now processing file area [%d]: Area %d" % (area, area))
            self.assertEqual(shown[at + 1], NO_FILES)
        self.assertEqual(host.read("MASTER.LST").count(b"MEMPEEK.ZIP"), 2)

    @support.skip_unless_faketime()
    def test_the_command_line_is_read_in_the_locales_encoding(self):
        # (argument, locale, what the console says, the file made, or None)
        sent = BULLET + " Sending output to file: "
        cases = [
            ("\u00e9\u00e9\u00e9\u00e9\u00e9.lst", "C.UTF-8", sent + "\u00e9\u00e9\u00e9\u00e9\u00e9.LST",
             "\u00e9\u00e9\u00e9\u00e9\u00e9.LST"),
            ("\u00e9\u00e9.lst", "C.UTF-8", sent + "\u00e9\u00e9.LST", "\u00e9\u00e9.LST"),
            ("\u20ac.lst", "C.UTF-8", BULLET + " Error in attempting re-write of file: ?.LST", None),
            # Another locale: the bytes as they are, ten of them, drawn in ASCII.
            ("\u00e9\u00e9\u00e9\u00e9\u00e9.lst", "C",
             "# The file: " + "+?" * 5 + ".lst is not a valid DOS filename!", None),
        ]
        for argument, locale, message, made in cases:
            with self.subTest(argument=argument, locale=locale):
                host = plain_host(self)
                result = run(host, [argument], env={"LC_ALL": locale})
                self.assertIn(message, result.stderr.decode(), result.stderr)
                names = entries_of(host.dir) - {"PALVORN.CFG", "DATA", "FILES"}
                self.assertEqual(names, {made} if made else set())


SECRET = b"SECRET.ZIP      666  Outside the drive\r\n"
LINUX_COPY = b"COPY.ZIP        777  A Linux copy the host never reads\r\n"
EMULATOR_LISTS = [  # (the record's name, what the area lists: a list's bytes, or None)
    (b"\\BBS\\FILES\\UTIL.BBS", UTIL),            # rooted: the current drive's root
    (b"@:FILES\\GAMES.BBS", GAMES),                 # relative to the drive: where palvorn runs
    (b"FILES\\NOSUCH\\..\\COMM.BBS", COMM),        # ".." folded as text
    (b"FILES\\UTIL    .BBS", UTIL),                # DOS's blanks before the dot
    (b"FILES\\UTILITIES.BBS", ETE),                # the host's UTILITIE.BBS, not the copy
    (b"FILES\\UPPER.BBS", BYTES),                  # the host's UPPER.BBS, not upper.bbs
    (b"FILES\\LONGFI~1.BBS", GAMES),               # the alias an emulator shows
    (b"FILES\\AMBIGU~1.BBS", None),                # two long names fit
    (b"@:\\..\\..\\SECRET.BBS", None),              # stays on the drive
    (b"..\\..\\..\\..\\SECRET.BBS", None),
    (b"D:\\CD\\X.BBS", None),                       # a CD-ROM that is not there
]


def emulator_host(test, letter=b"C"):
    """A host in a DOS emulator's drive directory, as DOSBox and dosemu2
    keep one: drive_c/BBS holds PALVORN.CFG, the records name their lists
    every way DOS programs do (the drive's letter is letter), beside Linux
    copies and long Linux names. Outside the drive lies a SECRET.BBS that
    no record may reach."""
    host = support.Host(test)
    host.write("SECRET.BBS", SECRET)
    host.write("drive_c/BBS/PALVORN.CFG", support.crlf(
        b"emulator host", b"", b"\\BBS\\DATA", b"",
        *[str(n).encode() for n in range(1, len(EMULATOR_LISTS) + 1)]))
    for name, data in (("UTIL.BBS", UTIL), ("GAMES.BBS", GAMES),
                       ("COMM.BBS", COMM), ("UTILITIE.BBS", ETE), ("utilities.bbs", LINUX_COPY),
                       ("UPPER.BBS", BYTES), ("upper.bbs", LINUX_COPY),
                       ("LongFileName.bbs", GAMES), ("Ambiguous One.bbs", LINUX_COPY),
                       ("AmbiguousTwo.bbs", LINUX_COPY)):
        host.write("drive_c/BBS/FILES/" + name, data)
    host.write("drive_c/FILES/GAMES.BBS", b"wrong: FILES of the drive's root\r\n")
    host.farea([(b"Area %d" % n, name.replace(b"@", letter), 0)
                for n, (name, _) in enumerate(EMULATOR_LISTS, 1)], name="drive_c/BBS/DATA/FAREA.DAT")
    return host


ALIAS_NOTICE = (BULLET + " Short name AMBIGU~1.BBS fits more than one file", 8)
MISSING_NOTICE = (BULLET + " Drive D: is mapped to a missing directory (PALVORN_DRIVE_D)", 11)


def assert_emulator_host_listed(test, result, made, notices):
    """The run of emulator_host from inside its drive: each area as DOS
    reads it; the notices (text, area) on the console before their area's
    "No files in this area!"."""
    test.assertEqual(result.returncode, 0, result.stderr)
    shown = result.stderr.decode().split("\n")
    test.assertEqual([line for line in shown if line.startswith(BULLET + " Short")
                      or line.startswith(BULLET + " Drive")], [n for n, _ in notices])
    for notice, area in notices:
        test.assertEqual(shown.count(notice), 1, result.stderr)
        at = shown.index(notice)
        test.assertEqual(shown[at - 1], "Now processing file area [%d]: Area %d" % (area, area))
        test.assertEqual(shown[at + 1], NO_FILES)
    at = 0
    for _, data in EMULATOR_LISTS:  # each list whole, in the order of the areas
        if data:
            at = made.index(data, at) + len(data)
    test.assertEqual(made.count(b"DISKTIDY.ZIP"), 2)
    test.assertEqual(made.count(b"No files in this area!"), 4)
    for never in (b"SECRET.ZIP", b"COPY.ZIP", b"wrong"):
        test.assertNotIn(never, made)


class EmulatorHosts(unittest.TestCase):
    @support.skip_unless_faketime()
    def test_a_host_in_a_drive_directory_is_listed_as_dos_reads_it(self):
        host = emulator_host(self)
        env = {"PALVORN_DRIVE_C": host.path("drive_c"), "PALVORN_DRIVE_D": host.path("cdrom")}
        result = support.run(host.path("drive_c", "BBS"), ["C:ALL.LST"],
                             env=dict(support.faketime_env(), **env))
        assert_emulator_host_listed(self, result, host.read("drive_c/BBS/ALL.LST"),
                                    [ALIAS_NOTICE, MISSING_NOTICE])

    @support.skip_unless_faketime()
    def test_a_second_dot_makes_no_dos_name(self):
        host = plain_host(self)
        host.write("X.LST", PREVIOUS)
        result = run(host, ["X.LST.OLD"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(host.read("X.LST"), PREVIOUS)
        self.assertIn(b"DISKTIDY.ZIP", host.read("X.LST.OLD"))

    @support.skip_unless_faketime()
    def test_no_argument_leaves_the_drive(self):
        host = emulator_host(self)
        env = dict(support.faketime_env(), PALVORN_DRIVE_C=host.path("drive_c"))
        for argument in ("C:..\\..\\OUT.LST", "\\..\\..\\OUT.LST", "..\\..\\..\\OUT.LST"):
            with self.subTest(argument):
                result = support.run(host.path("drive_c", "BBS"), [argument], env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertFalse(os.path.exists(host.path("OUT.LST")))
                os.remove(host.path("drive_c", "OUT.LST"))

    @unittest.skipUnless(support.strace_works(), "strace cannot trace here")
    @support.skip_unless_faketime()
    def test_a_directory_that_cannot_be_read_keeps_the_previous_list(self):
        host = plain_host(self)
        os.rename(host.path("FILES", "UTIL.BBS"), host.path("FILES", "Util.bbs"))
        host.write("MASTER.LST", PREVIOUS)
        command = support.strace_prefix("/dev/null", "getdents64", support.faketime_env(speed=120))
        command[command.index("-e"):command.index("-e") + 2] = [
            "-P", host.path("FILES"), "-e", "trace=getdents64", "-e",
            "inject=getdents64:error=EIO"]
        env = support.without_leak_check(dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb"))
        result = subprocess.run(command + [support.PALVORN], cwd=host.dir, capture_output=True,
                                timeout=120, env=env)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertTrue(result.stderr.decode().endswith(
            BULLET + " Error opening file: FILES\\UTIL.BBS\n"), result.stderr)
        self.assertEqual(host.read("MASTER.LST"), PREVIOUS)

    @support.skip_unless_faketime()
    def test_another_users_links_in_a_sticky_directory_are_refused(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to make another user's link")
        host = plain_host(self)
        os.mkdir(host.path("s"))
        os.chmod(host.path("s"), 0o1777)
        os.mkdir(host.path("real"))
        host.write("planted.lst", PREVIOUS)
        os.mkfifo(host.path("pipe"))
        reader = os.open(host.path("pipe"), os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        for link, text in (("s/THEIRS.LST", "../planted.lst"), ("s/D", "../real"),
                           ("s/FIFO.LST", "../pipe")):
            os.symlink(text, host.path(link))
            os.lchown(host.path(link), 65534, 65534)
        os.symlink("s/THEIRS.LST", host.path("ROOTS.LST"))  # root's own link, to theirs
        for argument in ("S\\FIFO.LST", "S\\D\\NEW.LST", "ROOTS.LST", "S\\THEIRS.LST"):
            with self.subTest(argument):
                result = run(host, [argument])
                self.assertEqual(result.returncode, 1, result.stderr)
                refusals.assert_rewrite_refused(self, result.stderr, argument,
                                                refusals.ACCESS_DENIED)
                self.assertEqual(host.read("planted.lst"), PREVIOUS)
                self.assertEqual(os.listdir(host.path("real")), [])
                self.assertEqual(os.read(reader, 100), b"")  # nothing written, no writer


@unittest.skipUnless(shutil.which("iconv"), "iconv is not installed")
class ConOnATerminal(unittest.TestCase):
    @support.skip_unless_faketime()
    def test_the_list_is_drawn_and_never_obeyed(self):
        host = plain_host(self)
        t = support.Terminal(host.dir, ["CON"], env=support.faketime_env(), rows=80)
        self.assertEqual(t.finish(), 0)
        self.assertNotIn(b"\x1b[2J", t.raw)  # the list's escape, drawn as a glyph
        screen = "\n".join(t.lines())
        self.assertIn("Shows what sits in memory \u2190[2J", screen)
        self.assertIn("\u2554\u2550", screen)  # the box of a heading, as UTF-8
        # Piped, the same list is its own bytes.
        piped = subprocess.run("%s CON | iconv -f CP437 -t UTF-8" % support.PALVORN, shell=True,
                               cwd=host.dir, capture_output=True, timeout=60,
                               env=dict(os.environ, LC_ALL="C.UTF-8", **support.faketime_env()))
        self.assertIn("\u2554\u2550".encode(), piped.stdout)
        self.assertIn(b"memory \x1b[2J", piped.stdout)


if __name__ == "__main__":
    unittest.main()

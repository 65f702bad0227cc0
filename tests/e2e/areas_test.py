"""Area processing end to end: the worked example host byte for byte, and a
table of small hosts for the area numbers, records and lists that matter,
each checked for the whole master list, the console (piped: plain text)
and the exit code."""

import os
import time
import unittest

import refusals
import support

BULLET = "\u25a0"
BAD_AREA = BULLET + " Bad file area # in PALVORN.CFG!"
NO_FAREA = BULLET + " Unable to open file: FAREA.DAT!!"
CONSOLE_RULE = "-" * 80

# ---- The master list as it should be ---------------------------------------------

RULE = b"\xcd" * 80
DATE_LINE = b"List made: Tuesday, March 9, 1993 at 4:05pm"  # the fixed clock


def centred(text):
    return (b" " * (40 - len(text) // 2) if len(text) < 80 else b"") + text


def grouped(value):
    return f"{value:,}".encode()


def area_block(name, body, files, total):
    """The lines of one area: its boxed heading, the copied list lines (body)
    or, for body None, the no-files line, and its totals."""
    margin = b" " * max(0, 40 - (len(name) + 4) // 2)
    lines = [RULE, margin + b"\xc9\xcd" + b"\xcd" * len(name) + b"\xcd\xbb",
             margin + b"\xba " + name + b" \xba",
             margin + b"\xc8\xcd" + b"\xcd" * len(name) + b"\xcd\xbc", b""]
    lines += [b"No files in this area!"] if body is None else body
    return lines + [b"", b"Total files in this area: %d" % files,
                    b"Total bytes in this area: " + grouped(total), b""]


def master_list(system, areas, cd_areas=0):
    """The whole list; areas: (name, body, files, total) in run order."""
    lines = [RULE, centred(b"Master file list for"), centred(system), centred(DATE_LINE)]
    for area in areas:
        lines += area_block(*area)
    lines += [RULE, centred(b"Number of file areas: " + grouped(len(areas))),
              centred(b"Number of CD-ROM file areas: " + grouped(cd_areas)),
              centred(b"Overall number of files in list: "
                      + grouped(sum(a[2] for a in areas))),
              centred(b"Overall bytes available: " + grouped(sum(a[3] for a in areas))), RULE]
    return support.crlf(*lines)


WORKED_EXAMPLE = """\
════════════════════════════════════════════════════════════════════════════════
                              Master file list for
                               The Harbour Lights
                   List made: Tuesday, March 9, 1993 at 4:05pm
════════════════════════════════════════════════════════════════════════════════
                                  ╔═══════════╗
                                  ║ Utilities ║
                                  ╚═══════════╝

EDITOR.ZIP     52000  Small full-screen text editor
                      for plain text files
SORTIT.ZIP    148213  Sorts lines of text files

Total files in this area: 2
Total bytes in this area: 200,213

════════════════════════════════════════════════════════════════════════════════
                                 ╔═════════════╗
                                 ║ New Uploads ║
                                 ╚═════════════╝

No files in this area!

Total files in this area: 0
Total bytes in this area: 0

════════════════════════════════════════════════════════════════════════════════
                             Number of file areas: 2
                         Number of CD-ROM file areas: 0
                       Overall number of files in list: 2
                        Overall bytes available: 200,213
════════════════════════════════════════════════════════════════════════════════
""".replace("\n", "\r\n").encode("cp437")

UTIL_LINES = [b"EDITOR.ZIP     52000  Small full-screen text editor",
              b"                      for plain text files",
              b"SORTIT.ZIP    148213  Sorts lines of text files"]

# ---- The console as it should be ---------------------------------------------------


def counter_line(count):
    """The file counter off a terminal: its last digit in column 32."""
    digits = str(count)
    return "     Now processing file #     "[:32 - len(digits)] + digits


def area_console(number, name, files):
    """Console lines of one area: the header, then the counter or the notice."""
    shown = name.decode("cp437")
    return ["Now processing file area [%d]: %s" % (number, shown),
            counter_line(files) if files else "      No files in this area!"]


def console_areas(stderr):
    """The console lines from the rule before the areas up to the rule of the
    completion (or the end), without the empty row before that rule."""
    lines = stderr.decode("utf-8").split("\n")
    start = lines.index(CONSOLE_RULE) + 1
    end = lines.index(CONSOLE_RULE, start) if CONSOLE_RULE in lines[start:] else len(lines)
    shown = lines[start:end]
    while shown and shown[-1] == "":
        shown.pop()
    return shown


def leftovers(directory):
    """The master list and its temporary files in the host's directory."""
    return sorted(n for n in os.listdir(directory) if "MASTER.LST" in n.upper())


def assert_list(test, got, want):
    """Line by line first, for a readable difference; then byte for byte."""
    test.assertEqual(got.split(b"\r\n"), want.split(b"\r\n"))
    test.assertEqual(got, want)


def run(host, args=(), env=None):
    return support.run(host.dir, args, env=dict(support.faketime_env(), **(env or {})))


# ---- The hosts of the table ----------------------------------------------------------

def record_bytes(name, path, flag, at_47=b""):
    """One raw record; at_47 fills the unused text after the name field."""
    raw = bytearray(support.make_farea.record(name, path, flag))
    raw[47:47 + len(at_47)] = at_47
    return bytes(raw)


FULL_PATH = b"FILES\\" + b"P" * 156   # fills the 162-byte field; the CD-ROM word follows
NAME_41 = b"Forty-one bytes of area name, no zero! ##"

# Lines of 127 bytes lie 129 bytes apart with CR LF, so the line ends of
# 4096 of them fall on every position of any block of up to 4096 bytes that
# a reader may use; then a few long lines. Every fifth line continues.
MANY = [(b"F%05d.ZIP %d " % (i, i)).ljust(127, b"x") if i % 5 else b"  more".ljust(127, b"-")
        for i in range(1, 4101)]
MANY += [b"LONG%d.ZIP %d " % (k, k) + b"y" * (250 + 97 * k) for k in range(1, 8)]
MANY_FILES = sum(1 for i in range(1, 4101) if i % 5) + 7
MANY_BYTES = sum(i for i in range(1, 4101) if i % 5) + sum(range(1, 8))

WINDOW = 128 * 1024  # how much of a list is read at a time


def line_end_at(position, after):
    """A list of CR LF entries of size 1 whose last line ends in a CR at byte
    position, then after; with its lines up to that CR (all entries) and
    their count."""
    lines = []
    while sum(map(len, lines)) + 2 * len(lines) + 160 < position:
        lines.append((b"F%05d.ZIP 1 " % len(lines)).ljust(127, b"x"))
    text = support.crlf(*lines)
    last = b"LAST.ZIP 1 ".ljust(position - len(text), b"y")
    return text + last + b"\r" + after, lines + [last], len(lines) + 1


LONE_CR, LONE_CR_LINES, LONE_CR_FILES = line_end_at(WINDOW - 1, b"NEXT.ZIP 3\r\n")
SPLIT_CR_LF, SPLIT_LINES, SPLIT_FILES = line_end_at(WINDOW - 1, b"\nNEXT.ZIP 3\r\n")

# Each case: records of FAREA.DAT (name, path, flag) or raw bytes, a short
# tail, the lists, the configured areas, and what each area that completes
# gives (body or None for no list, files, bytes); fatal: the message that
# ends the run after them and the line below it.
BELOW_ONE = " area numbers start at 1 (a line such as 12 Games reads as 0)"
CASES = [
    dict(case="area 0", records=[(b"One", b"", 0)], areas=[0], expect=[],
         fatal=[BAD_AREA, BULLET + " Area 0:" + BELOW_ONE]),
    dict(case="a negative area (65533 is -3)", records=[(b"One", b"", 0)], areas=[65533],
         expect=[], fatal=[BAD_AREA, BULLET + " Area -3:" + BELOW_ONE]),
    dict(case="one past the last record", records=[(b"One", b"", 0), (b"Two", b"", 0)],
         areas=[2, 3], expect=[(None, 0, 0)], fatal=refusals.past_the_end(3, 2 * 1280)),
    dict(case="a short last record", records=[(b"One", b"", 0), (b"Two", b"", 0)],
         tail=support.make_farea.record(b"Short", b"", 1)[:1279], areas=[2, 3],
         expect=[(None, 0, 0)], fatal=refusals.past_the_end(3, 3 * 1280 - 1)),
    dict(case="an empty path, a missing list, a directory or a FIFO as the list",
         records=[(b"No Path", b"", 0), (b"Gone", b"FILES\\GONE.BBS", 0),
                  (b"Folder", b"FILES", 0), (b"Pipe", b"FILES\\PIPE.BBS", 0)],
         lists={"files/other.bbs": b"A.ZIP 1\r\n"}, fifos=["files/pipe.bbs"],
         areas=[1, 2, 3, 4],
         expect=[(None, 0, 0)] * 4),
    dict(case="lists without data: 0 bytes, Ctrl-Z first, empty lines only",
         records=[(b"Empty", b"E.BBS", 0), (b"Ctrl-Z", b"Z.BBS", 0), (b"Blank", b"B.BBS", 0)],
         lists={"e.bbs": b"", "z.bbs": b"\x1aA.ZIP 10\r\n", "b.bbs": b"\r\n\n\r"},
         areas=[1, 2, 3], expect=[([], 0, 0), ([], 0, 0), ([b"", b"", b""], 0, 0)]),
    dict(case="continuation lines only", records=[(b"Cont", b"C.BBS", 0)],
         lists={"c.bbs": b" first\r\n   second 500\r\n"}, areas=[1],
         expect=[([b" first", b"   second 500"], 0, 0)]),
    dict(case="Ctrl-Z ends the data, also inside a line", records=[(b"Stop", b"S.BBS", 0)],
         lists={"s.bbs": b"A.ZIP 1\r\n B cont\r\nB.ZIP 22\x1a3 more\r\nC.ZIP 5\r\n"},
         areas=[1], expect=[([b"A.ZIP 1", b" B cont", b"B.ZIP 22"], 2, 23)]),
    dict(case="size tokens, one area each",
         records=[(b"Comma", b"T1", 0), (b"Hex", b"T2", 0), (b"Minus", b"T3", 0),
                  (b"Bare", b"T4", 0), (b"Name", b"T5", 0)],
         lists={"t1": b"A.ZIP 1,234 x\r\n", "t2": b"B.ZIP $400 y\r\n", "t3": b"C.ZIP -10 z\r\n",
                "t4": b"4096\r\n", "t5": b"NAMEONLY.ZIP\r\n"},
         areas=[1, 2, 3, 4, 5],
         expect=[([b"A.ZIP 1,234 x"], 1, 0), ([b"B.ZIP $400 y"], 1, 1024),
                 ([b"C.ZIP -10 z"], 1, -10), ([b"4096"], 1, 4096), ([b"NAMEONLY.ZIP"], 1, 0)]),
    dict(case="entry lines: tab first, spaced token, token at the line's end",
         records=[(b"Entries", b"E.BBS", 0)],
         lists={"e.bbs": b"\tTAB.ZIP 100 tab first\r\nFILE1.ZIP   12345  A description\r\n"
                         b" 999 continuation\r\nNUL\0NAME 5 a\0b\r\n"
                         b"LONGNAME.ZIP 123456789 desc\r\nA.ZIP 77"},
         areas=[1],
         expect=[([b"\tTAB.ZIP 100 tab first", b"FILE1.ZIP   12345  A description",
                   b" 999 continuation", b"NUL\0NAME 5 a\0b", b"LONGNAME.ZIP 123456789 desc",
                   b"A.ZIP 77"], 5, 100 + 12345 + 5 + 123456789 + 77)]),
    dict(case="byte totals past 32 bits, both ways",
         records=[(b"Huge", b"H.BBS", 0), (b"Below", b"N.BBS", 0)],
         lists={"h.bbs": b"A.ZIP 2147483647\r\n" * 3, "n.bbs": b"B.ZIP $80000000\r\n" * 2},
         areas=[1, 2, 1],
         expect=[([b"A.ZIP 2147483647"] * 3, 3, 3 * 2147483647),
                 ([b"B.ZIP $80000000"] * 2, 2, -2 * 2147483648),
                 ([b"A.ZIP 2147483647"] * 3, 3, 3 * 2147483647)]),
    dict(case="line ends: LF only, CR only, mixed",
         records=[(b"LF", b"LF.BBS", 0), (b"CR", b"CR.BBS", 0), (b"Mixed", b"MIX.BBS", 0)],
         lists={"lf.bbs": b"A.ZIP 10 x\nB.ZIP 20 y\n  cont 5\nC.ZIP 30\n",
                "cr.bbs": b"A.ZIP 10 x\rB.ZIP 20 y\r  cont 5\rC.ZIP 30",
                "mix.bbs": b"A.ZIP 1\rB.ZIP 2\r\nC.ZIP 3\nD.ZIP 4"},
         areas=[1, 2, 3],
         expect=[([b"A.ZIP 10 x", b"B.ZIP 20 y", b"  cont 5", b"C.ZIP 30"], 3, 60)] * 2
         + [([b"A.ZIP 1", b"B.ZIP 2", b"C.ZIP 3", b"D.ZIP 4"], 4, 10)]),
    dict(case="long lines copied whole, their tokens read wherever they stand",
         records=[(b"Long", b"L.BBS", 0)],
         lists={"l.bbs": b"LONG.ZIP 300 " + b"x" * 300 + b"\r\nL.ZIP" + b" " * 300
                + b"777 far\r\n" + b"X" * 400 + b" 12\r\nNEXT.ZIP 5\r\n"},
         areas=[1],
         expect=[([b"LONG.ZIP 300 " + b"x" * 300, b"L.ZIP" + b" " * 300 + b"777 far",
                   b"X" * 400 + b" 12", b"NEXT.ZIP 5"], 4, 300 + 777 + 12 + 5)]),
    dict(case="many lines across every block position, three kinds of line end",
         records=[(b"CR LF", b"M1", 0), (b"LF", b"M2", 0), (b"CR", b"M3", 0)],
         lists={"m1": b"\r\n".join(MANY) + b"\r\n", "m2": b"\n".join(MANY) + b"\n",
                "m3": b"\r".join(MANY)},
         areas=[1, 2, 3], expect=[(MANY, MANY_FILES, MANY_BYTES)] * 3),
    dict(case="a bare number is an entry and its own size, also in an LF-only list",
         records=[(b"LF", b"LF.BBS", 0), (b"CR LF", b"CRLF.BBS", 0)],
         lists={"lf.bbs": b"4096\nA.ZIP 10\n12\n", "crlf.bbs": b"4096\r\nA.ZIP 10\r\n12\r\n"},
         areas=[1, 2], expect=[([b"4096", b"A.ZIP 10", b"12"], 3, 4118)] * 2),
    dict(case="a window's last byte a lone CR, or the CR of a CR LF",
         records=[(b"Lone", b"LONE.BBS", 0), (b"Split", b"SPLIT.BBS", 0)],
         lists={"lone.bbs": LONE_CR, "split.bbs": SPLIT_CR_LF},
         areas=[1, 2],
         expect=[(LONE_CR_LINES + [b"NEXT.ZIP 3"], LONE_CR_FILES + 1, LONE_CR_FILES + 3),
                 (SPLIT_LINES + [b"NEXT.ZIP 3"], SPLIT_FILES + 1, SPLIT_FILES + 3)]),
    dict(case="empty lines are copied and not counted", records=[(b"Gaps", b"G.BBS", 0)],
         lists={"g.bbs": b"\r\nA.ZIP 10\r\n\r\n\r\n B cont\r\n\r\nC.ZIP 5\n\nD.ZIP 1\r\r\n"},
         areas=[1],
         expect=[([b"", b"A.ZIP 10", b"", b"", b" B cont", b"", b"C.ZIP 5", b"", b"D.ZIP 1",
                   b""], 3, 16)]),
    dict(case="repeated areas count twice",
         records=[(b"Utilities", b"U.BBS", 0), (b"Nothing", b"", 0)],
         lists={"u.bbs": b"A.ZIP 5\r\nB.ZIP 6\r\n"}, areas=[1, 2, 1],
         expect=[([b"A.ZIP 5", b"B.ZIP 6"], 2, 11), (None, 0, 0),
                 ([b"A.ZIP 5", b"B.ZIP 6"], 2, 11)]),
    dict(case="CD-ROM words 0x0001 (counted, twice), 0x0100, 0x0002, 0x0101",
         records=[(b"Disc", b"", 0x0001), (b"High", b"", 0x0100), (b"Two", b"", 0x0002),
                  (b"Both", b"", 0x0101)],
         areas=[1, 2, 3, 4, 1], cd=2, expect=[(None, 0, 0)] * 5),
    dict(case="full fields: a name of 41 bytes, a path of 162 before the CD-ROM word",
         records=[record_bytes(NAME_41, FULL_PATH, 1, at_47=b"NOT THE NAME")],
         lists={"files/" + "p" * 156: b"FULL.ZIP 41\r\n"}, areas=[1], cd=1,
         expect=[([b"FULL.ZIP 41"], 1, 41)]),
]


class AreasTest(unittest.TestCase):
    def test_layout_model_is_the_worked_example(self):
        # The model the table is checked against, against the literal text.
        model = master_list(b"The Harbour Lights", [(b"Utilities", UTIL_LINES, 2, 200213),
                                                  (b"New Uploads", None, 0, 0)])
        self.assertEqual(model, WORKED_EXAMPLE)

    def test_worked_example_byte_for_byte(self):
        for form in ("absolute", "DOS relative, other case", "drive and backslashes"):
            with self.subTest(form):
                host = support.Host(self)
                listed = host.write("files/util.bbs", support.crlf(*UTIL_LINES)).encode()
                path = {"absolute": listed, "DOS relative, other case": b"FILES\\UTIL.BBS",
                        "drive and backslashes": b"C:" + listed.replace(b"/", b"\\")}[form]
                host.config(name=b"the harbour lights", areas=[1, 2])
                host.farea([(b"Utilities", path, 0), (b"New Uploads", b"FILES\\NEW.BBS", 0)])
                result = run(host, env={"PALVORN_DRIVE_C": "/"})
                self.assertEqual(result.returncode, 0, result.stderr)
                assert_list(self, host.read("MASTER.LST"), WORKED_EXAMPLE)
                self.assertEqual(console_areas(result.stderr),
                                 area_console(1, b"Utilities", 2)
                                 + area_console(2, b"New Uploads", 0))

    def make_host(self, case):
        host = support.Host(self)
        host.config(areas=case["areas"])
        records = [r if isinstance(r, bytes) else support.make_farea.record(*r)
                   for r in case["records"]]
        host.write("data/FAREA.DAT", b"".join(records) + case.get("tail", b""))
        for name, data in case.get("lists", {}).items():
            host.write(name, data)
        for name in case.get("fifos", []):
            os.mkfifo(host.path(name))
        return host

    def test_table_of_hosts(self):
        for case in CASES:
            with self.subTest(case["case"]):
                host = self.make_host(case)
                result = run(host)
                names = [(r[6:47].split(b"\0")[0] if isinstance(r, bytes) else r[0])
                         for r in case["records"]]
                done = [(n, names[n - 1]) for n in case["areas"][:len(case["expect"])]]
                console = sum((area_console(n, name, e[1])
                               for (n, name), e in zip(done, case["expect"])), [])
                if case.get("fatal"):
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertEqual(console_areas(result.stderr), console + case["fatal"])
                    self.assertEqual(leftovers(host.dir), [])
                    continue
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(console_areas(result.stderr), console)
                want = master_list(b"Test Host", [(name, *e) for (_, name), e in
                                                  zip(done, case["expect"])], case.get("cd", 0))
                assert_list(self, host.read("MASTER.LST"), want)

    def test_missing_farea_fails_at_once(self):
        host = support.Host(self)
        host.config(areas=[1])
        os.makedirs(host.path("data"))
        started = time.monotonic()
        result = support.run(host.dir)  # the real clock: a retried open would wait a minute
        self.assertLess(time.monotonic() - started, 20)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(console_areas(result.stderr), refusals.farea_missing("DATA\\"))
        self.assertEqual(leftovers(host.dir), [])

    def test_a_cut_farea_names_the_area_and_what_the_file_holds(self):
        # The example host's first area is 7, whose record starts at 7680.
        for size in (0, 1000, 5000, 7680, 8000):
            with self.subTest(size=size):
                host = support.example_host(self)
                with open(host.path("data", "FAREA.DAT"), "r+b") as f:
                    f.truncate(size)
                result = run(host)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(console_areas(result.stderr), refusals.past_the_end(7, size))

    def test_list_never_replaces_an_input(self):
        # The output named like FAREA.DAT or like a list this run read.
        for target in ("farea.dat", "util.bbs"):
            with self.subTest(target):
                host = support.Host(self)
                host.config(data_dir=b".", areas=[1])
                host.farea([(b"Utilities", b"UTIL.BBS", 0)], name="FAREA.DAT")
                host.write("UTIL.BBS", support.crlf(*UTIL_LINES))
                before = {n: host.read(n) for n in ("FAREA.DAT", "UTIL.BBS")}
                result = run(host, [target])
                self.assertEqual(result.returncode, 1, result.stderr)
                refusals.assert_rewrite_refused(
                    self, result.stderr, target.upper(),
                    BULLET + " Access denied (DOS error 5): a file this run reads, or a refused"
                    " rename")
                self.assertEqual({n: host.read(n) for n in before}, before)
                self.assertEqual(sorted(os.listdir(host.dir)),
                                 ["FAREA.DAT", "PALVORN.CFG", "UTIL.BBS"])


if __name__ == "__main__":
    unittest.main()

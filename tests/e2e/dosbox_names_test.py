"""A real DOS beside palvorn: DOSBox, headless, on the host's drive
directory. DOS writes a list under a name it cuts and reads a long Linux
list by the alias it shows; palvorn, run inside the drive on the records
that name them as DOS does, lists exactly what DOS wrote and read. Every
short name DOSBox shows for the issue's names and generated ones lists the
file DOSBox opens by it, where that does not depend on the order DOSBox
read the directory in, and where it does palvorn says so. And a list
palvorn makes while DOSBox runs is read by DOS once it has rescanned the
drive."""

import os
import random
import unittest

import support
from dosbox import read_log, run_dosbox, skip_unless_dosbox, start_dosbox, stop_dosbox
from short_name_tables import ISSUE_NAMES, generated_names, mismatches, read_opened, write_lists

LONG = b"LONGNAME.ZIP   4000  Uploaded from Linux under a long name\r\n"


def drive_host(test, records):
    """drive_c/BBS with PALVORN.CFG and a FAREA.DAT of records (names),
    and a long Linux list in FILES. Returns the host."""
    host = support.Host(test)
    host.write("drive_c/BBS/PALVORN.CFG", support.crlf(
        b"dosbox host", b"", b"\\BBS\\DATA", b"", *[b"%d" % n for n in range(1, len(records) + 1)]))
    host.write("drive_c/BBS/FILES/LongListName.bbs", LONG)
    host.farea([(b"Area %d" % n, name, 0) for n, name in enumerate(records, 1)],
               name="drive_c/BBS/DATA/FAREA.DAT")
    os.makedirs(host.path("dosbox"))
    return host


def run_inside(host, args=()):
    env = dict(support.faketime_env(), PALVORN_DRIVE_C=host.path("drive_c"))
    return support.run(host.path("drive_c", "BBS"), args, env=env)


def area_lines(listed, heading):
    """The lines between an area's heading box and its totals."""
    part = listed.split(b"\xba " + heading + b" \xba", 1)[1].split(b"Total files", 1)[0]
    return [line for line in part.split(b"\r\n")[2:] if line]


COPIES = ("ONE", "TWO", "THREE", "FOUR")


def copies_in_four_orders(test, host, names):
    """drive_c/ONE ... FOUR, each with FILES holding names and CASE holding
    FILES and Files (a UTIL.BBS in each), made in four orders (as given,
    reversed, two shuffles) on a tmpfs, which gives a directory's entries
    back in the order they were made (newest first): DOSBox reads each copy
    in another order. False where they do not come back so."""
    os.makedirs(host.path("drive_c"))
    support.mount_small_tmpfs(test, host.path("drive_c"), "8m")
    orders = [list(names), names[::-1]]
    for seed in (1, 2):
        orders.append(list(names))
        random.Random(seed).shuffle(orders[-1])
    for copy, order in zip(COPIES, orders):
        write_lists(host, order, "drive_c/%s/FILES" % copy)
        for case in (["FILES", "Files"] if copy in ("ONE", "THREE") else ["Files", "FILES"]):
            host.write("drive_c/%s/CASE/%s/UTIL.BBS" % (copy, case),
                       b"LCASE.ZIP  1  the list named %s\r\n" % case.encode())
    for copy, order in zip(COPIES, orders):
        if os.listdir(host.path("drive_c", copy, "FILES")) != order[::-1]:
            return False
    return True


def judged_by_dosbox(host, probes):
    """The table of probes (names below a copy's directory) as DOSBox
    judges them, one DOSBox start reading every copy by every probe: a
    name DOSBox opens one file by in every order (or no file in some) is
    that file's; one it opens another file by in another order (a shared
    stem, a case twin) is the order's, and palvorn's notice, but for DOS's
    own form: the entry of that very name. A name DOSBox shows and does
    not open is left out."""
    batch = []
    for copy in COPIES:
        for n, probe in enumerate(probes):
            batch += ["ECHO ::%d>> C:\\%s.TXT" % (n, copy),
                      "TYPE C:\\%s\\%s>> C:\\%s.TXT" % (copy, probe, copy)]
    host.write("drive_c/JUDGE.BAT", "\r\n".join(batch).encode("ascii") + b"\r\n")
    run_dosbox(host.path("drive_c"), ["CALL C:\\JUDGE.BAT"], host.path("dosbox"))
    opened = [read_opened(host.read("drive_c/%s.TXT" % copy), probes) for copy in COPIES]
    table = []
    for probe in probes:
        files = {copy[probe] for copy in opened if probe in copy}
        if probe not in opened[0]:
            continue
        if len(files) > 1 and "~" not in probe:
            files = {line for line in files for part in probe.split("\\")
                     if line.endswith(b" " + part.encode())}
        table.append((probe, files.pop() if len(files) == 1 else None))
    return table


def dos_short_names(host, directory):
    """What DOSBox's DIR /B showed of drive_c/directory."""
    with open(host.path("drive_c", directory + ".TXT"), "rb") as f:
        return [name.decode("latin-1") for name in f.read().split(b"\r\n") if name]


@skip_unless_dosbox()
class DosBoxHost(unittest.TestCase):
    @support.skip_unless_faketime()
    def test_palvorn_lists_what_dos_wrote_and_read_under_its_names(self):
        host = drive_host(self, [b"C:\\BBS\\FILES\\NEWUPLOADS.BBS", b"FILES\\LONGLI~1.BBS"])
        run_dosbox(host.path("drive_c"), [
            "ECHO NEW1.ZIP      1234  A new upload> C:\\BBS\\FILES\\NEWUPLOADS.BBS",
            "ECHO NEW2.ZIP      5678  And another>> C:\\BBS\\FILES\\NEWUPLOADS.BBS",
            "TYPE C:\\BBS\\FILES\\LONGLI~1.BBS > C:\\BBS\\READ.TXT",
        ], host.path("dosbox"))
        files = sorted(os.listdir(host.path("drive_c", "BBS", "FILES")))
        self.assertEqual(files, ["LongListName.bbs", "NEWUPLOA.BBS"], read_log(host.path("dosbox")))
        wrote = host.read("drive_c/BBS/FILES/NEWUPLOA.BBS")
        read = host.read("drive_c/BBS/READ.TXT")
        self.assertEqual(read, LONG)  # DOS saw the long list by its alias
        result = run_inside(host)
        self.assertEqual(result.returncode, 0, result.stderr)
        listed = host.read("drive_c/BBS/MASTER.LST")
        self.assertEqual(area_lines(listed, b"Area 1"), wrote.rstrip(b"\r\n").split(b"\r\n"))
        self.assertEqual(area_lines(listed, b"Area 2"), read.rstrip(b"\r\n").split(b"\r\n"))

    def test_every_short_name_dosbox_shows_lists_the_file_it_opens(self):
        host = support.Host(self)
        names = sorted(set(ISSUE_NAMES + ["GAMES.BBS", "games.bbs"]
                           + generated_names(seed=74, count=120)))
        if not copies_in_four_orders(self, host, names):
            self.skipTest("the file system does not read a directory in the order it was made")
        os.makedirs(host.path("dosbox"))
        run_dosbox(host.path("drive_c"), ["DIR /B C:\\ONE\\FILES > C:\\FILES.TXT",
                                          "DIR /B C:\\ONE\\CASE > C:\\CASE.TXT"],
                   host.path("dosbox"))
        # DOSBox shows a non-ASCII name by its UTF-8 bytes and refuses to open it.
        probes = ["FILES\\" + name for name in dos_short_names(host, "FILES") if name.isascii()]
        probes += ["CASE\\%s\\UTIL.BBS" % case for case in dos_short_names(host, "CASE")]
        table = judged_by_dosbox(host, probes)
        self.assertGreater(len(table), 50)
        rows = dict(table)  # the issue's own: DOSBox's names and what it opens
        for probe, name in (("FILES\\MYLIST~1.BBS", b"My List.bbs"),
                            ("FILES\\SPACE~1.BBS", b"Space .bbs"), ("FILES\\TRAIL", b"trail."),
                            ("FILES\\GAMES.BBS", b"GAMES.BBS")):
            self.assertTrue(rows[probe].endswith(b" the list named " + name), rows[probe])
        self.assertIsNone(rows["FILES\\GAMES~1.BBS"])
        self.assertIsNone(rows["CASE\\FILES~1\\UTIL.BBS"])
        self.assertEqual(mismatches(self, host, table, directory=b"drive_c\\ONE"), [])

    @support.skip_unless_faketime()
    def test_dos_reads_the_list_palvorn_made_once_it_rescans(self):
        host = drive_host(self, [b"FILES\\LONGLI~1.BBS"])
        dosbox = start_dosbox(host.path("drive_c"), [
            ":WAIT",
            "RESCAN",
            "IF NOT EXIST C:\\BBS\\ALL.LST GOTO WAIT",
            "TYPE C:\\BBS\\ALL.LST > C:\\BBS\\SEEN.TXT",
        ], host.path("dosbox"))
        self.addCleanup(stop_dosbox, dosbox)
        result = run_inside(host, ["C:ALL.LST"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(dosbox.wait(60), 0, read_log(host.path("dosbox")))
        made = host.read("drive_c/BBS/ALL.LST")
        self.assertIn(LONG.rstrip(b"\r\n"), made)
        self.assertEqual(host.read("drive_c/BBS/SEEN.TXT"), made)


if __name__ == "__main__":
    unittest.main()

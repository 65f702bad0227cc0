"""A real DOS beside palvorn: DOSBox, headless, on the host's drive
directory. DOS writes a list under a name it cuts and reads a long Linux
list by the alias it shows; palvorn, run inside the drive on the records
that name them as DOS does, lists exactly what DOS wrote and read. And a
list palvorn makes while DOSBox runs is read by DOS once it has rescanned
the drive."""

import os
import unittest

import support
from dosbox import read_log, run_dosbox, skip_unless_dosbox, start_dosbox, stop_dosbox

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

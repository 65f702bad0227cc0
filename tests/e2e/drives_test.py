"""Drive letters mapped with PALVORN_DRIVE_X, end to end: a host whose
PALVORN.CFG, records and output name say C:\\... and D:\\... (the files on
disk in another letter case) gives byte for byte the list that the same
host gives with plain relative paths; a name relative to an unmapped
drive starts where palvorn runs; and the values that map nothing (empty,
a variable with a lower-case letter, a missing directory) end as an
unmapped or missing drive does, with the usual messages and the drive's
notice, once.
"""

import os
import unittest

import refusals
import support

BULLET = "\u25a0"
UTIL = (b"DISKTIDY.ZIP   48213  DiskTidy 2.1 - sorts directories\r\n"
        b"                      and reports wasted slack space\r\n"
        b"MEMPEEK.ZIP    21760  Shows what sits in memory\r\n")
DISC = b"CDGAMES.ZIP  1048576  The games of the disc\r\n"
TOOLS = b"CDTOOLS.ZIP   $10000  The tools of the disc\r\n"


class MappedDrives(unittest.TestCase):
    def setUp(self):
        self.plain = self.plain_host()
        self.mapped = self.mapped_host()

    def plain_host(self):
        """The host with every path relative to where palvorn runs."""
        host = support.Host(self)
        host.config(name=b"drive host", data_dir=b"DATA", areas=(1, 2, 3, 4, 5))
        host.write("FILES/UTIL.BBS", UTIL)
        host.write("CD/GAMES.BBS", DISC)
        host.write("CD/TOOLS.BBS", TOOLS)
        self.absolute = host.write("ELSEWHERE/UTIL.BBS", UTIL)
        host.farea([(b"Utilities", b"FILES\\UTIL.BBS", 0), (b"Disc games", b"CD\\GAMES.BBS", 1),
                    (b"Disc tools", b"CD\\TOOLS.BBS", 1), (b"Gone", b"NOWHERE\\X.BBS", 0),
                    (b"Absolute", self.absolute.encode(), 0)], name="DATA/FAREA.DAT")
        return host

    def mapped_host(self):
        """The same host as a DOS emulator keeps it: drive C in
        dosemu/drive_c, drive D (the CD-ROM) in cdrom, names on disk in
        lower or mixed case, the records in DOS terms."""
        host = support.Host(self)
        host.config(name=b"drive host", data_dir=b"C:\\BBS\\DATA", areas=(1, 2, 3, 4, 5))
        host.write("dosemu/drive_c/bbs/files/Util.bbs", UTIL)
        host.write("cdrom/Games/games.bbs", DISC)
        host.write("cdrom/tools.bbs", TOOLS)
        host.farea([(b"Utilities", b"C:\\BBS\\FILES\\UTIL.BBS", 0),
                    (b"Disc games", b"d:\\GAMES\\GAMES.BBS", 1),  # the letter in lower case
                    (b"Disc tools", b"D:TOOLS.BBS", 1),           # relative to the drive
                    (b"Gone", b"Q:NOWHERE\\X.BBS", 0),            # unmapped: here, and missing
                    (b"Absolute", self.absolute.encode(), 0)],  # a Linux path, no drive
                   name="dosemu/drive_c/bbs/data/farea.dat")
        return host

    def drives(self, **overrides):
        env = dict(support.faketime_env(), PALVORN_DRIVE_C=self.mapped.path("dosemu", "drive_c"),
                   PALVORN_DRIVE_D="cdrom")  # relative: from where palvorn runs
        env.update(overrides)
        return env

    @support.skip_unless_faketime()
    def test_a_mapped_host_gives_the_list_of_the_plain_one(self):
        plain = support.run(self.plain.dir, ["ALL.LST"], env=support.faketime_env())
        self.assertEqual(plain.returncode, 0, plain.stderr)
        expected = self.plain.read("ALL.LST")
        self.assertIn(b"CDTOOLS.ZIP", expected)
        self.assertEqual(expected.count(b"No files in this area!"), 1)
        mapped = support.run(self.mapped.dir, ["c:ALL.LST"], env=self.drives())
        self.assertEqual(mapped.returncode, 0, mapped.stderr)
        self.assertEqual(self.mapped.read("dosemu/drive_c/ALL.LST"), expected)
        self.assertEqual(mapped.stderr.replace(b"C:ALL.LST", b"ALL.LST"), plain.stderr)

    @support.skip_unless_faketime()
    def test_values_that_map_nothing(self):
        missing = self.mapped.path("no", "such", "drive")
        no_farea = refusals.farea_missing("C:\\BBS\\DATA\\")
        unmapped = BULLET + " Drive %s: is not mapped (set PALVORN_DRIVE_%s)"
        gone = BULLET + " Drive %s: is mapped to a missing directory (PALVORN_DRIVE_%s)"
        completed = [BULLET + " Palvorn complete! MASTER.LST made in current directory. "]
        cases = [  # (what, overrides, argument, exit code, last lines, list made, notice)
            ("empty C", {"PALVORN_DRIVE_C": ""}, [], 1, no_farea, None, unmapped % ("C", "C")),
            ("lower-case variable", {"PALVORN_DRIVE_C": None,
                                     "PALVORN_DRIVE_c": self.mapped.path("dosemu", "drive_c")},
             [], 1, no_farea, None, unmapped % ("C", "C")),
            ("missing C, the data directory", {"PALVORN_DRIVE_C": missing}, [], 1, no_farea, None,
             gone % ("C", "C")),
            ("missing C, the output", {"PALVORN_DRIVE_C": missing}, ["C:ALL.LST"], 1,
             [refusals.REWRITE + "C:ALL.LST", refusals.PATH_NOT_FOUND], None, gone % ("C", "C")),
            ("missing D, the CD-ROM", {"PALVORN_DRIVE_D": missing}, [], 0, completed, True,
             gone % ("D", "D")),
            ("empty D", {"PALVORN_DRIVE_D": ""}, [], 0, completed, True, unmapped % ("D", "D")),
        ]
        for what, overrides, argument, code, message, made, notice in cases:
            with self.subTest(what):
                env = self.drives(**{k: v for k, v in overrides.items() if v is not None})
                for k, v in overrides.items():
                    if v is None:
                        del env[k]
                result = support.run(self.mapped.dir, argument, env=env)
                self.assertEqual(result.returncode, code, result.stderr)
                shown = result.stderr.decode().rstrip("\n").split("\n")
                self.assertEqual(shown[-len(message):], message)
                notices = [line for line in shown if line.startswith(BULLET + " Drive ")]
                self.assertEqual(notices, [notice])  # once, however many names met it
                if not made:  # shown before what it led to
                    self.assertEqual(shown[-1 - len(message)], notices[0])
                if made:  # drive C's list and the absolute one; not the disc's two
                    made = self.mapped.read("MASTER.LST")
                    self.assertEqual(made.count(b"No files in this area!"), 3)
                    self.assertEqual(made.count(b"MEMPEEK.ZIP"), 2)
                    self.assertNotIn(b"CDGAMES.ZIP", made)
                    os.unlink(self.mapped.path("MASTER.LST"))


if __name__ == "__main__":
    unittest.main()

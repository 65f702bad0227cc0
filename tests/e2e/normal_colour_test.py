"""The colour left in force after an area, on a real 80-column pseudo-
terminal rendered by pyte: it shows in what is written next without a
colour of its own, the "^C" of a break while the next area's record is
waited for. After a list without entries the normal colour is back, and
the normal colour is the terminal's own default (SGR 39), not a grey of
the palette; after an area without a list the notice's colour stays."""

import re
import time
import unittest

import faults_test
import screen_test
import support

NOTICE = "      No files in this area!"


class ColourAfterAnArea(unittest.TestCase):
    def test_caret_c_after_the_empty_area_notice(self):
        # what area 1 has; the colour of the "^C" after its notice, and the
        # SGR code that sets it.
        cases = [("an empty list", b"", 7, b"39"),
                 ("no list", None, 13, b"95")]
        for what, listed, colour, sgr in cases:
            with self.subTest(what):
                host = support.Host(self)
                host.config(areas=[1, 2])
                host.farea([(b"First", b"FILES\\FIRST.BBS", 0), (b"Second", b"", 0)])
                if listed is not None:
                    host.write("FILES/FIRST.BBS", listed)
                record = faults_test.RECORD
                release = faults_test.hold_lock(self, host.path("data/FAREA.DAT"), record, record)
                t = screen_test.terminal(host.dir)
                self.assertTrue(t.wait_for(NOTICE))
                time.sleep(0.3)  # into the waits for area 2's record
                t.interrupt()
                self.assertEqual(t.finish(timeout=20), 255)
                release()
                rows = [line.rstrip() for line in t.lines()]
                self.assertEqual(rows[6:10], ["Now processing file area [1]: First", NOTICE,
                                              "^C", ""])
                self.assertEqual({t.colour_at(7, c) for c in range(len(NOTICE))}, {13})
                self.assertEqual({t.colour_at(8, c) for c in range(2)}, {colour})
                codes = re.findall(rb"\x1b\[(\d+)m", t.raw[:t.raw.index(b"^C")])
                self.assertEqual(codes[-1], sgr, t.raw[-80:])


if __name__ == "__main__":
    unittest.main()

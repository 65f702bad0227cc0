"""The colour in force on a real 80-column pseudo-terminal rendered by
pyte, as it shows in what is written without a colour of its own: the
"^C" of a break. The normal colour is the terminal's own default (SGR 39), not a
grey of the palette: after an area's header, and after a list without
entries; after an area without a list the notice's colour stays."""

import os
import re
import signal
import time
import unittest

import pyte

import copy_taken_back_test as held
import faults_test
import screen_test
import support

NOTICE = "      No files in this area!"


def shown_before_caret_c(t):
    """The SGR code in force where "^C" was drawn."""
    return re.findall(rb"\x1b\[(\d+)m", t.raw[:t.raw.index(b"^C")])[-1]


class ColourAfterAnArea(unittest.TestCase):
    def test_caret_c_between_the_lines_of_a_list_without_entries(self):
        """A list of continuation lines starts no counter: a break between
        its lines (palvorn held by strace in the read of its second window)
        shows "^C" in the normal colour the header left."""
        host = held.changing_host(self, support.crlf(*[b" line %d" % k for k in range(20000)]))
        command, _ = held.traced(self, host, [])
        t = support.Terminal(host.dir, command=command, env=held.environment("xterm"))
        t.screen = screen_test.PlainColourScreen(t.screen.columns, t.screen.lines)
        t.stream = pyte.ByteStream(t.screen)
        self.addCleanup(held.end_terminal, t)
        palvorn = held.palvorn_under(t.pid)
        end = time.monotonic() + 30
        while (support.list_position(palvorn, host.path(held.LIST)) or 0) < held.WINDOW:
            self.assertLess(time.monotonic(), end, "palvorn did not read the list's first window")
            time.sleep(0.001)
        os.kill(palvorn, signal.SIGINT)
        self.assertEqual(t.finish(timeout=20), 255)
        rows = [line.rstrip() for line in t.lines()]
        header = rows.index(held.HEADER)
        self.assertEqual(rows[header + 1:header + 3], ["^C", ""])
        self.assertEqual({t.colour_at(header + 1, c) for c in range(2)}, {7})
        self.assertEqual(shown_before_caret_c(t), b"39", t.raw[-80:])

    def test_caret_c_after_the_empty_area_notice(self):
        """A break in the waits for area 2's record: the wait's row is drawn
        in a colour of its own, which it puts back, so the "^C" after it
        shows the colour the notice left in force."""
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
                self.assertTrue(t.wait_for("Waiting for "))
                t.interrupt()
                self.assertEqual(t.finish(timeout=20), 255)
                release()
                rows = [line.rstrip() for line in t.lines()]
                self.assertEqual(rows[6:8], ["Now processing file area [1]: First", NOTICE])
                self.assertEqual({t.colour_at(7, c) for c in range(len(NOTICE))}, {13})
                self.assertTrue(rows[8].startswith("     Waiting for ") and
                                rows[8].endswith("^C"), rows[8])
                self.assertEqual({t.colour_at(8, c) for c in range(len(rows[8]) - 2)}, {11})
                self.assertEqual({t.colour_at(8, len(rows[8]) - c) for c in (1, 2)}, {colour})
                self.assertEqual(shown_before_caret_c(t), sgr, t.raw[-80:])

if __name__ == "__main__":
    unittest.main()

"""The areas of a whole run on a real 80-column pseudo-terminal, rendered
by pyte: header colours, the file counter's column, the empty-area notice,
completion; and host text with control bytes drawn as code page 437 glyphs,
never sent to the terminal as controls."""

import os
import re
import unittest

import pyte

import locks_e2e_test
import support

RULE = "-" * 80
NOTICE = "      No files in this area!"
# Control bytes a hostile record could hold, and their code page 437 glyphs.
HOSTILE = b"\x1b[2J\x07\x9b31m\x1b]0;x\x07"
HOSTILE_SHOWN = "\u2190[2J\u2022\u00a231m\u2190]0;x\u2022"
# A path refuses control bytes, so the hostile bytes that a path may hold
# are the 8-bit control sequence introducer (0x9B) and DEL.
HOSTILE_PATH = b"\x9b2J\x9b31m\x7f"
HOSTILE_PATH_SHOWN = "\u00a22J\u00a231m\u2302"


class PlainColourScreen(pyte.Screen):
    """pyte keeps the bold of an SGR 90-97 through a later 30-37, so colour 5
    after colour 10 would read as 13; a terminal shows 30-37 plain."""

    def select_graphic_rendition(self, *attrs, **kwargs):
        super().select_graphic_rendition(*attrs, **kwargs)
        if any(30 <= a <= 37 for a in attrs):
            self.cursor.attrs = self.cursor.attrs._replace(bold=False)


def entries(n):
    return support.crlf(*[b"FILE%04d.ZIP  %d  entry" % (i, 100 + i) for i in range(1, n + 1)])


class AreaScreenTest(unittest.TestCase):
    def run_on_terminal(self, host, env=None):
        t = support.Terminal(host.dir, env=env)
        t.screen = PlainColourScreen(t.screen.columns, t.screen.lines)
        t.stream = pyte.ByteStream(t.screen)
        return t, t.finish()

    def assertColours(self, t, row, spans):
        """spans: (first column, end column, colour), 0-based, end excluded."""
        for start, end, colour in spans:
            shown = {t.colour_at(row, c) for c in range(start, end)}
            self.assertEqual(shown, {colour}, "row %d, columns %d-%d" % (row, start + 1, end))

    def assertOnlyColourCodes(self, raw):
        """The raw bytes are UTF-8 whose only controls are CR, LF, BS and the
        SGR colour codes palvorn sends."""
        text = raw.decode("utf-8")
        for escape in re.finditer("\x1b", text):
            self.assertRegex(text[escape.start():escape.start() + 6], r"^\x1b\[\d\dm")
        controls = {c for c in text if ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0}
        self.assertLessEqual(controls, {"\r", "\n", "\b", "\x1b"})

    def test_a_whole_run_of_four_areas(self):
        # Area 12 shows a two-digit number; its name holds escape sequences,
        # bells and a C1 CSI byte.
        host = support.Host(self)
        host.config(areas=[1, 12, 3, 5])
        records = [(b"Unused %d" % n, b"", 0) for n in range(1, 13)]
        records[0] = (b"Utilities", b"FILES\\UTIL.BBS", 0)
        records[2] = (b"Empty List", b"FILES\\EMPTY.BBS", 0)
        records[4] = (b"Four", b"FILES\\FOUR.BBS", 0)
        records[11] = (b"Evil" + HOSTILE, b"", 0)
        host.farea(records)
        host.write("files/util.bbs", entries(12))
        host.write("files/empty.bbs", b"")
        host.write("files/four.bbs", entries(4))
        t, code = self.run_on_terminal(host)
        self.assertEqual(code, 0)
        rows = [line.rstrip() for line in t.lines()]
        evil = "Now processing file area [12]: Evil" + HOSTILE_SHOWN
        self.assertEqual(rows[4:18], [
            RULE, "", "Now processing file area [1]: Utilities",
            "     Now processing file #    12", evil, NOTICE,
            "Now processing file area [3]: Empty List", NOTICE,
            "Now processing file area [5]: Four", "     Now processing file #     4", "",
            RULE, "", "■ Palvorn complete! MASTER.LST made in current directory."])
        for row, digits, name in ((6, 1, "Utilities"), (8, 2, "Evil" + HOSTILE_SHOWN),
                                  (10, 1, "Empty List"), (12, 1, "Four")):
            after = 26 + digits
            self.assertColours(t, row, [(0, 26, 14), (26, after, 12), (after, after + 3, 14),
                                        (after + 3, after + 3 + len(name), 9)])
        for row, last in ((7, "2"), (13, "4")):
            self.assertColours(t, row, [(0, 32, 11)])
            self.assertEqual(rows[row][31], last)  # the count's last digit in column 32
        for row in (9, 11):
            self.assertColours(t, row, [(0, len(NOTICE), 13)])
        self.assertColours(t, 17, [(0, 20, 10), (20, 30, 5), (31, 57, 10)])
        self.assertEqual(t.screen.cursor.attrs.fg, "default")
        self.assertOnlyColourCodes(t.raw)
        self.assertIn(b"Total files in this area: 12\r\n", host.read("MASTER.LST"))

    @support.skip_unless_faketime()
    def test_a_hostile_list_path_in_the_share_error(self):
        # The list is held locked by a peer, so its path is shown in the
        # read error; the name on disk holds the same bytes in lower case.
        host = support.Host(self)
        host.config(areas=[1])
        host.farea([(b"Locked", b"FILES\\" + HOSTILE_PATH + b"X.BBS", 0)])
        listed = host.write(os.fsdecode(b"files/" + HOSTILE_PATH + b"x.bbs"), entries(2))
        locks_e2e_test.start_peer(self, listed, (0, 0))
        t, code = self.run_on_terminal(host, env=support.faketime_env(speed=120))
        self.assertEqual(code, 1)
        rows = [line.rstrip() for line in t.lines()]
        message = "■ Read error: FILES\\" + HOSTILE_PATH_SHOWN + "X.BBS (Share error)"
        self.assertEqual(rows[6:9], ["Now processing file area [1]: Locked", message, ""])
        self.assertColours(t, 7, [(0, len(message), 12)])
        self.assertOnlyColourCodes(t.raw)


if __name__ == "__main__":
    unittest.main()

"""Tests of tools/make_farea.py, the writer of FAREA.DAT area databases.

Checks the record layout byte by byte, the description format (gaps, escapes,
refusals) through the real command, and that the example host's FAREA.DAT is
what its description gives.  Run: /usr/bin/python3 -m unittest tests/tools/make_farea_test.py
"""

import os
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TOOL = os.path.join(REPO, "tools", "make_farea.py")
sys.path.insert(0, os.path.join(REPO, "tools"))

import make_farea  # noqa: E402


def name_field(rec):
    return rec[6:47]


def path_field(rec):
    return rec[209:371]


def zero_outside_fields(rec):
    """The bytes that must always be zero: 0..5, 47..208 and 373..1279."""
    return rec[0:6] + rec[47:209] + rec[373:1280]


class RecordLayout(unittest.TestCase):
    def test_fields_sit_at_their_offsets_and_end_with_a_zero(self):
        rec = make_farea.record(b"Utilities", b"FILES\\UTIL.BBS", 1)
        self.assertEqual(len(rec), 1280)
        self.assertEqual(name_field(rec), b"Utilities" + bytes(32))
        self.assertEqual(path_field(rec), b"FILES\\UTIL.BBS" + bytes(148))
        self.assertEqual(rec[371:373], b"\x01\x00")
        self.assertEqual(zero_outside_fields(rec), bytes(6 + 162 + 907))

    def test_full_width_fields_have_no_terminator(self):
        name = bytes(range(0x41, 0x41 + 41))     # 'A'.. with no zero byte
        path = b"\\".join([b"D" * 80, b"E" * 81])  # 162 bytes
        rec = make_farea.record(name, path, 0xFFFF)
        self.assertEqual(name_field(rec), name)
        self.assertEqual(path_field(rec), path)
        self.assertEqual(rec[47], 0)          # the unused text stays empty
        self.assertEqual(rec[371:373], b"\xff\xff")
        self.assertEqual(zero_outside_fields(rec), bytes(6 + 162 + 907))

    def test_cdrom_word_is_little_endian(self):
        for word, stored in [(0, b"\x00\x00"), (1, b"\x01\x00"),
                             (0x0100, b"\x00\x01"), (2, b"\x02\x00")]:
            with self.subTest(word=word):
                rec = make_farea.record(b"A", b"", word)
                self.assertEqual(rec[371:373], stored)

    def test_any_byte_can_go_into_a_field(self):
        odd = b"\x1b[31m\x07\x9b\xcd\xfe|%"
        rec = make_farea.record(odd, odd)
        self.assertEqual(name_field(rec)[:len(odd) + 1], odd + b"\x00")
        self.assertEqual(path_field(rec)[:len(odd) + 1], odd + b"\x00")

    def test_over_long_fields_and_bad_words_are_refused(self):
        for args in [(b"N" * 42, b""), (b"", b"P" * 163),
                     (b"", b"", -1), (b"", b"", 0x10000)]:
            with self.subTest(args=args):
                self.assertRaises(ValueError, make_farea.record, *args)

    def test_write_appends_the_tail(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "FAREA.DAT")
            first = make_farea.record(b"One", b"ONE.BBS")
            make_farea.write(out, [first, make_farea.empty_record()],
                             tail=b"\x00" * 100)
            with open(out, "rb") as f:
                data = f.read()
        self.assertEqual(len(data), 2 * 1280 + 100)
        self.assertEqual(data[:1280], first)
        self.assertEqual(data[1280:], bytes(1280 + 100))


class Command(unittest.TestCase):
    """Runs make_farea.py as a command on a description in a temp dir."""

    def run_tool(self, description: bytes):
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "farea.txt")
            out = os.path.join(tmp, "FAREA.DAT")
            with open(src, "wb") as f:
                f.write(description)
            done = subprocess.run([sys.executable, TOOL, src, out],
                                  capture_output=True)
            data = None
            if os.path.exists(out):
                with open(out, "rb") as f:
                    data = f.read()
        return done.returncode, done.stderr.decode("latin-1"), data

    def test_gaps_become_zero_records_and_comments_are_skipped(self):
        rc, err, data = self.run_tool(
            b"# a host\r\n"
            b"\r\n"
            b"2 | cdrom  | Second |  FILES\\TWO.BBS \r\n"
            b"   # indented comment\n"
            b"5 | 0x0100 | Fifth  | C:\\HOST\\FIVE.BBS")   # no line end
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(len(data), 5 * 1280)
        recs = [data[i:i + 1280] for i in range(0, len(data), 1280)]
        for k in (0, 2, 3):
            self.assertEqual(recs[k], bytes(1280), "record %d" % k)
        self.assertEqual(recs[1],
                         make_farea.record(b"Second", b"FILES\\TWO.BBS", 1))
        self.assertEqual(recs[4], make_farea.record(
            b"Fifth", b"C:\\HOST\\FIVE.BBS", 0x0100))

    def test_escapes(self):
        cases = [
            (b"%1B[5mBlink%07", b"\x1b[5mBlink\x07"),
            (b"100%% Pure", b"100% Pure"),
            (b"%20padded%20", b" padded "),
            (b"pipe%7Csplit", b"pipe|split"),
            (b"%9b%CD%fe", b"\x9b\xcd\xfe"),
            (b"\\\\SERVER\\X", b"\\\\SERVER\\X"),   # backslashes verbatim
        ]
        for text, stored in cases:
            with self.subTest(text=text):
                rc, err, data = self.run_tool(
                    b"1 | - | " + text + b" | " + text + b"\n")
                self.assertEqual((rc, err), (0, ""))
                self.assertEqual(data, make_farea.record(stored, stored))

    def test_refused_descriptions_exit_2_and_name_the_line(self):
        cases = [
            (b"1 | - | " + b"N" * 42 + b" | X", "name is 42 bytes"),
            (b"1 | - | Name | " + b"P" * 163, "path is 163 bytes"),
            (b"1 | - | %41" + b"N" * 41 + b" | X", "name is 42 bytes"),
            (b"1 | - | Bad %4 | X", "bad escape"),
            (b"1 | - | Bad %G1 | X", "bad escape"),
            (b"1 | - | Two | Fields | Too many", "found 5 field"),
            (b"1 | - | Name", "found 3 field"),
            (b"0 | - | Zero | X", "outside 1..32767"),
            (b"x | - | Name | X", "not a decimal"),
            (b"1 | cd | Name | X", "not -, cdrom or a number"),
            (b"1 | 65536 | Name | X", "outside 0..65535"),
            (b"3 | - | A | X\n3 | - | B | Y", "numbers must ascend"),
            (b"3 | - | A | X\n2 | - | B | Y", "numbers must ascend"),
        ]
        for description, message in cases:
            with self.subTest(description=description):
                rc, err, data = self.run_tool(b"# head\n" + description)
                self.assertEqual(rc, 2)
                self.assertIn(message, err)
                self.assertRegex(err, r"line [23]:")
                self.assertIsNone(data)

    def test_widest_fields_are_accepted(self):
        rc, err, data = self.run_tool(
            b"1 | - | " + b"N" * 40 + b"%41 | " + b"P" * 162)
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(data, make_farea.record(b"N" * 40 + b"A", b"P" * 162))

    def test_wrong_argument_count_exits_2(self):
        done = subprocess.run([sys.executable, TOOL, "only-one"],
                              capture_output=True)
        self.assertEqual(done.returncode, 2)
        self.assertIn(b"usage", done.stderr)


class ExampleHost(unittest.TestCase):
    def test_committed_farea_dat_matches_its_description(self):
        host = os.path.join(REPO, "examples", "host")
        with open(os.path.join(host, "farea.txt"), "rb") as f:
            expected = b"".join(make_farea.parse(f.read()))
        with open(os.path.join(host, "data", "FAREA.DAT"), "rb") as f:
            self.assertEqual(f.read(), expected,
                             "regenerate data/FAREA.DAT from farea.txt")


if __name__ == "__main__":
    unittest.main()

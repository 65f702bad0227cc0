"""palvorn on real published file lists (../shared/realdata/filelists, read
where they lie): every list as an area of one host against an independent
reading of the files, and the lists that print their own totals against
those totals."""

import os
import re
import unittest

import areas_test
import support

# PALVORN_REALDATA names the lists where the source tree has no ../shared.
LISTS = os.environ.get("PALVORN_REALDATA") or os.path.normpath(
    os.path.join(support.SOURCE, "..", "shared", "realdata", "filelists"))
HAVE_LISTS = os.path.isdir(LISTS)

# ---- An independent reading of a list ------------------------------------------------


def text_to_int(word):
    """A text as a 32-bit number, 0 when it is not one as a whole: optional
    leading spaces, one sign, decimal up to 2147483647 or '$' and at most
    eight significant hexadecimal digits taken as 32 bits."""
    word = word.lstrip(b" ")
    negative = word[:1] == b"-"
    if word[:1] in (b"+", b"-"):
        word = word[1:]
    hexadecimal = word[:1] == b"$"
    digits = word[1:] if hexadecimal else word
    allowed = b"0123456789abcdefABCDEF" if hexadecimal else b"0123456789"
    if not digits or any(c not in allowed for c in digits):
        return 0
    value = int(digits, 16 if hexadecimal else 10)
    if value > (0xFFFFFFFF if hexadecimal else 0x7FFFFFFF):
        return 0
    value = (-value if negative else value) & 0xFFFFFFFF
    return value - (1 << 32) if value >= 0x80000000 else value


def list_lines(data):
    """The lines of a list: Ctrl-Z ends the data; CR LF, CR and LF each end
    a line; a last line needs no line end."""
    data = data.split(b"\x1a", 1)[0]
    lines = re.split(rb"\r\n|\r|\n", data)
    return lines[:-1] if lines[-1] == b"" else lines


def second_word(line):
    """The word after the first run of spaces; a line without a space is its
    own word."""
    if b" " not in line:
        return line
    rest = line[line.index(b" "):].lstrip(b" ")
    return rest.split(b" ", 1)[0]


def entries(lines):
    """The entry lines: not empty, not starting with a space."""
    return [line for line in lines if line and line[:1] != b" "]


def count(lines):
    """The entries and the sum of their sizes."""
    return len(entries(lines)), sum(text_to_int(second_word(line)) for line in entries(lines))


def real_lists():
    return sorted(name for name in os.listdir(LISTS) if name != "SOURCES.md")


def read_list(name):
    with open(os.path.join(LISTS, name), "rb") as f:
        return f.read()


@unittest.skipUnless(HAVE_LISTS, "no real lists at " + LISTS)
class RealDataTest(unittest.TestCase):
    def run_on(self, names, env=None):
        host = support.Host(self)
        host.config(areas=range(1, len(names) + 1))
        host.farea([(name.encode(), os.path.join(LISTS, name).encode(), 0)
                    for name in names])
        result = support.run(host.dir, env=env)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        return host, result

    def test_text_to_int_reading(self):
        # The independent reading's number rule, on the words that matter.
        cases = {b"5248": 5248, b"5,248": 0, b"24k": 0, b"$400": 1024, b"-10": -10,
                 b"$FFFFFFFF": -1, b"-$80000000": -2147483648, b"2147483648": 0, b"0007": 7,
                 b"": 0, b"+": 0}
        self.assertEqual({w: text_to_int(w) for w in cases}, cases)

    @support.skip_unless_faketime()
    def test_every_list_as_an_area_of_one_host(self):
        names = real_lists()
        self.assertGreater(len(names), 0)
        areas = []
        for name in names:
            lines = list_lines(read_list(name))
            areas.append((name.encode(), lines, *count(lines)))
        host, result = self.run_on(names, support.faketime_env())
        areas_test.assert_list(self, host.read("MASTER.LST"),
                               areas_test.master_list(b"Test Host", areas))
        console = sum((areas_test.area_console(n, a[0], a[2])
                       for n, a in enumerate(areas, start=1)), [])
        self.assertEqual(areas_test.console_areas(result.stderr), console)

    def test_lists_that_print_their_own_totals(self):
        # Each list's own closing line gives its files and bytes; the bytes
        # are those of its entries with a numeric second word.
        footers = {"jblang_walnut-cpm_COPMCTRY.LST":
                   rb"has (?P<bytes>\d+) bytes in (?P<files>\d+) files available",
                   "jblang_walnut-cpm_README.TXT":
                   rb"Total number of files = +(?P<files>\d+)"
                   rb" +Total number of bytes = +(?P<bytes>\d+)"}
        for name, footer in footers.items():
            with self.subTest(name):
                data = read_list(name)
                own = re.search(footer, data)
                self.assertIsNotNone(own)
                numeric = [w for w in map(second_word, entries(list_lines(data))) if w.isdigit()]
                self.assertEqual(len(numeric), int(own["files"]))
                self.assertEqual(sum(map(int, numeric)), int(own["bytes"]))
                host, _ = self.run_on([name])
                shown = re.search(rb"Total bytes in this area: ([\d,]+)\r\n",
                                  host.read("MASTER.LST"))
                self.assertEqual(int(shown[1].replace(b",", b"")), int(own["bytes"]))


if __name__ == "__main__":
    unittest.main()

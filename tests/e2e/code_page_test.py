"""Code page 437 as palvorn shows and names it, checked against a reading of
the code page made apart from palvorn's own table: Python's cp437 codec for
the letters and signs, and the IBM PC's glyphs for the control bytes, which
the codec keeps as controls. Every byte of the code page but 0 (which ends a
record's field) stands in an area's name, which the console draws; every
byte above 127 stands in the name of an area's list, found on the disk by
its UTF-8 form. (CON on a terminal draws them too: screen_test.py.)"""

import unittest

import support

# The glyphs of bytes 1 to 31 and of 127 on the IBM PC's screen.
CONTROL_GLYPHS = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
DELETE_GLYPH = "⌂"


def drawn(byte):
    """The character the screen shows for a byte of host text. Bytes 0 and
    0xFF (the no-break space) are blank cells on the IBM PC's screen, and
    are drawn as blanks."""
    if byte in (0, 0xFF):
        return " "
    if 1 <= byte <= 31:
        return CONTROL_GLYPHS[byte - 1]
    if byte == 127:
        return DELETE_GLYPH
    return bytes([byte]).decode("cp437")


def chunks(items, size):
    return [items[i:i + size] for i in range(0, len(items), size)]


class CodePage437(unittest.TestCase):
    def test_the_console_draws_every_byte_as_its_character(self):
        names = [bytes(chunk) for chunk in chunks(range(1, 256), 40)]  # a name field holds 40
        host = support.Host(self)
        host.config(areas=range(1, len(names) + 1))
        host.farea([(name, b"", 0) for name in names])
        result = support.run(host.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        shown = result.stderr.decode("utf-8").split("\n")
        for n, name in enumerate(names, start=1):
            header = "Now processing file area [%d]: " % n
            line = next(line for line in shown if line.startswith(header))
            self.assertEqual(len(line), len(header) + len(name))
            for byte, character in zip(name, line[len(header):]):
                self.assertEqual(character, drawn(byte), "byte 0x%02X" % byte)

    def test_a_list_named_in_utf8_is_found_by_its_code_page_437_bytes(self):
        host = support.Host(self)
        high = range(0x80, 0x100)
        host.config(areas=range(1, len(high) + 1))
        records = []
        for byte in high:
            name = "L" + bytes([byte]).decode("cp437") + ".BBS"
            host.write("FILES/" + name, b"F%02X.ZIP %d\r\n" % (byte, byte))
            records.append((b"Area %02X" % byte, b"FILES\\L" + bytes([byte]) + b".BBS", 0))
        host.farea(records)
        result = support.run(host.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        master = host.read("MASTER.LST")
        missing = [b for b in high if b"F%02X.ZIP %d\r\n" % (b, b) not in master]
        self.assertEqual(missing, [])
        self.assertIn(b"Overall number of files in list: %d" % len(high), master)


if __name__ == "__main__":
    unittest.main()

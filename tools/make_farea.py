#!/usr/bin/python3
r"""Writes a host's FAREA.DAT area database from a readable description.

Used to build the example host and the test fixtures that palvorn reads.
Standard library only; run with /usr/bin/python3.

Usage:  make_farea.py DESCRIPTION OUTPUT

FAREA.DAT holds one 1280-byte record per area, record k (from 0) for area
k + 1, no header.  Bytes of a record:
    0..5      not interpreted, written as zero
    6..46     area name, 41 bytes, zero-terminated unless it fills all 41
    47..208   a zero-terminated text palvorn does not use, written as zero
    209..370  file-list path, 162 bytes, same rule as the name
    371..372  CD-ROM word, little-endian; exactly 1 marks a CD-ROM area
    373..1279 not interpreted, written as zero

DESCRIPTION is a text file, one record per line, in area order:

    AREA | FLAG | NAME | PATH

    AREA  the area number, decimal, 1 to 32767.  Numbers must ascend; the
          areas skipped between two lines become all-zero records.
    FLAG  "-" for an ordinary area, "cdrom" for a CD-ROM area (word 1), or
          the raw word as a number, decimal or 0x-hex (0x0100 is the bytes
          00 01, which is not a CD-ROM area).
    NAME  the area name, at most 41 bytes.
    PATH  the file-list path, at most 162 bytes, written as the host has it:
          backslashes are taken verbatim (FILES\UTIL.BBS).  May be empty.

Spaces and tabs around each field are dropped.  Every other byte is taken as
it stands (write the file in code page 437 for box or accented characters).
"%XX" (two hex digits) stands for the byte 0xXX and "%%" for a percent sign,
so %1B is ESC, %20 a space kept at a field's edge, %7C a "|" in a field.
Blank lines and lines whose first non-blank character is "#" are comments.
Line ends may be LF or CR LF.

Exit codes: 0 written; 2 usage or a refused description (the message names
the line); 1 the description could not be read or the output not written.
"""

import sys

RECORD_SIZE = 1280
NAME_OFFSET = 6
NAME_WIDTH = 41
PATH_OFFSET = 209
PATH_WIDTH = 162
CDROM_OFFSET = 371
CDROM_WORD = 1
HIGHEST_AREA = 32767


class DescriptionError(ValueError):
    """A description line that cannot become a record."""


def _put_field(buf, offset, width, value, what):
    # A field that fills its whole width has no terminator; the next
    # field's offset bounds it.
    if len(value) > width:
        raise DescriptionError(
            "%s is %d bytes, at most %d fit" % (what, len(value), width))
    buf[offset:offset + len(value)] = value


def record(name: bytes, path: bytes, cdrom: int = 0) -> bytes:
    """One 1280-byte area record; raises DescriptionError (a ValueError)
    for a name over 41 bytes, a path over 162 or a word outside 0..65535."""
    if not 0 <= cdrom <= 0xFFFF:
        raise DescriptionError("CD-ROM word %d is outside 0..65535" % cdrom)
    buf = bytearray(RECORD_SIZE)
    _put_field(buf, NAME_OFFSET, NAME_WIDTH, bytes(name), "name")
    _put_field(buf, PATH_OFFSET, PATH_WIDTH, bytes(path), "path")
    buf[CDROM_OFFSET:CDROM_OFFSET + 2] = cdrom.to_bytes(2, "little")
    return bytes(buf)


def empty_record() -> bytes:
    """The all-zero record that fills a gap in the area numbers."""
    return bytes(RECORD_SIZE)


def write(path, records, tail: bytes = b"") -> None:
    """Writes the records in order, then tail (a short last record when a
    test wants one), to the file at path."""
    with open(path, "wb") as out:
        for rec in records:
            out.write(rec)
        out.write(tail)


def unescape(field: bytes) -> bytes:
    """Turns %XX into the byte 0xXX and %% into %; other bytes stay."""
    out = bytearray()
    i = 0
    while i < len(field):
        if field[i:i + 1] != b"%":
            out += field[i:i + 1]
            i += 1
        elif field[i + 1:i + 2] == b"%":
            out += b"%"
            i += 2
        else:
            digits = field[i + 1:i + 3]
            if len(digits) != 2 or not all(
                    c in b"0123456789abcdefABCDEF" for c in digits):
                raise DescriptionError(
                    "bad escape %r: write %%XX with two hex digits, or %%%%"
                    % field[i:i + 3].decode("latin-1"))
            out.append(int(digits, 16))
            i += 3
    return bytes(out)


def _area_number(text: bytes) -> int:
    if not text.isdigit():
        raise DescriptionError("area number %r is not a decimal number"
                               % text.decode("latin-1"))
    number = int(text)
    if not 1 <= number <= HIGHEST_AREA:
        raise DescriptionError("area number %d is outside 1..%d"
                               % (number, HIGHEST_AREA))
    return number


def _cdrom_word(text: bytes) -> int:
    flag = text.lower()
    if flag == b"-":
        return 0
    if flag == b"cdrom":
        return CDROM_WORD
    try:
        value = int(flag, 16) if flag.startswith(b"0x") else int(flag, 10)
    except ValueError:
        raise DescriptionError("flag %r is not -, cdrom or a number"
                               % text.decode("latin-1")) from None
    if not 0 <= value <= 0xFFFF:
        raise DescriptionError("flag %d is outside 0..65535" % value)
    return value


def _is_comment(line: bytes) -> bool:
    bare = line.strip(b" \t")
    return bare == b"" or bare.startswith(b"#")


def _parse_line(line: bytes):
    fields = [f.strip(b" \t") for f in line.split(b"|")]
    if len(fields) != 4:
        raise DescriptionError(
            "expected AREA | FLAG | NAME | PATH, found %d field(s)"
            " (write a | inside a field as %%7C)" % len(fields))
    number = _area_number(fields[0])
    word = _cdrom_word(fields[1])
    return number, record(unescape(fields[2]), unescape(fields[3]), word)


def parse(text: bytes) -> list:
    """The records a description stands for, gaps filled with zero records.
    Raises DescriptionError with the line number in its message."""
    records = []
    for line_no, line in enumerate(text.split(b"\n"), start=1):
        line = line[:-1] if line.endswith(b"\r") else line
        if _is_comment(line):
            continue
        try:
            number, rec = _parse_line(line)
            if number <= len(records):
                raise DescriptionError(
                    "area %d does not come after area %d: numbers must ascend"
                    % (number, len(records)))
        except DescriptionError as err:
            raise DescriptionError("line %d: %s" % (line_no, err)) from None
        records.extend([empty_record()] * (number - 1 - len(records)))
        records.append(rec)
    return records


def main(argv) -> int:
    if len(argv) != 3:
        sys.stderr.write("usage: make_farea.py DESCRIPTION OUTPUT\n")
        return 2
    try:
        with open(argv[1], "rb") as src:
            text = src.read()
    except OSError as err:
        sys.stderr.write("make_farea.py: %s\n" % err)
        return 1
    try:
        records = parse(text)
    except DescriptionError as err:
        sys.stderr.write("make_farea.py: %s %s\n" % (argv[1], err))
        return 2
    try:
        write(argv[2], records)
    except OSError as err:
        sys.stderr.write("make_farea.py: %s\n" % err)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

"""Short names judged by the emulator or server that made them, for the
tests of each: a directory of long Linux names (the issue's own and a few
hundred generated ones), the short names the maker itself shows for them
and the file it opens by each, and palvorn run on records that hold those
short names, which must list the file the maker opened; where the maker
gives one short name to several files, palvorn says so and lists none."""

import random
import re

import support

BULLET = "\u25a0"
NO_FILES = "      No files in this area!"
NOTICE = BULLET + " Short name %s fits more than one file"
AREAS_PER_RUN = 150  # what PALVORN.CFG may hold

# Names that every maker shows under a short name: blanks, dots first,
# last and between, what DOS refuses, non-ASCII, long stems and extensions.
ISSUE_NAMES = ["My List.bbs", "Space .bbs", "trail.", "LongListOne.bbs", "LongListTwo.bbs",
               "x.lst.old", "Gr\u00f6\u00dfenliste.bbs", "readme.", "readme.html",
               "[new] files.bbs", "NewFilesList.bbs", "C++ Builder Notes.bbs",
               "\u00dcbersicht.bbs", ".profile"]

# Pairs of names that one maker gives one short name (found by trying
# names): Wine's UPLO~RXS.BBS, Samba's hash2 UF66K9~9.BBS and hash
# UPLOA~W-.BBS. The maker opens one of the two by it, which one by the
# order it meets them in: palvorn's notice.
COLLIDING = ["Upload list 2118.bbs", "Upload list 3002.bbs", "Upload dokgitzc.bbs",
             "Upload zlfbrlud.bbs", "Upload list 48.bbs", "Upload list 69.bbs"]

WORDS = ["list", "Files", "new", "UPLOADS", "Games", "util", "readme", "Area", "dos", "BBS",
         "sysop", "x", "Ab", "nodelist", "ARCHIVE", "Text"]
JOINS = ["", "", " ", ".", "_", "-", "+", ",", ";", "=", "[", "]", "~", "  "]
ACCENTS = ["\u00e9", "\u00f6", "\u00dc", "\u00df", "\u00f1", "\u00ef"]
EXTENSIONS = ["bbs", "BBS", "lst", "txt", "listing", "zip", "", "Bbs", "x", "tar.gz", "\u00e9",
              "b b", "l+t"]


def generated_names(seed, count=300):
    """count long names of many shapes, the same for the same seed."""
    rng = random.Random(seed)
    names = set()
    while len(names) < count:
        stem = ""
        for _ in range(rng.randint(1, 3)):
            word = rng.choice(WORDS)
            if rng.random() < 0.2:
                at = rng.randint(0, len(word))
                word = word[:at] + rng.choice(ACCENTS) + word[at:]
            stem += rng.choice(JOINS) + word
        stem = stem.lstrip(" ") + (str(rng.randint(0, 99)) if rng.random() < 0.3 else "")
        if rng.random() < 0.1:
            stem = "." + stem
        ext = rng.choice(EXTENSIONS)
        name = stem + ("." + ext if ext else "") + ("." if rng.random() < 0.05 else "")
        if name.strip(". ") and not name.endswith(" ") and "/" not in name:
            names.add(name)
    return sorted(names)


def write_lists(host, names, directory="FILES"):
    """Each name a list of one line of its own under directory, made in the
    order of names (the line is the name's alone); returns {name: line}."""
    lines = {}
    for name in names:
        n = sorted(names).index(name)
        lines[name] = b"L%04d.ZIP        %d  the list named %s" % (n, n + 1, name.encode())
        host.write("%s/%s" % (directory, name), lines[name] + b"\r\n")
    return lines


def read_opened(output, shorts):
    """{short name: the line read by it} from a maker's output of its
    reads of shorts, each after a line "::n" (n its index in shorts); a
    name the maker could not open has no line."""
    opened, short = {}, None
    for line in output.split(b"\r\n"):
        m = re.match(rb"^::(\d+)\s*$", line)
        if m:
            short = shorts[int(m.group(1))]
        elif short is not None and line.startswith(b"L"):
            opened[short] = line
    return opened


def area_lines(listed, heading):
    """The lines between an area's heading box and its totals."""
    part = listed.split(b"\xba " + heading + b" \xba", 1)[1].split(b"Total files", 1)[0]
    return [line for line in part.split(b"\r\n")[2:] if line]


def meant(opened, shown):
    """The table to judge by: (short name, the line of the file the maker
    opens by it, or None where it shows it for several files; a short name
    its maker itself cannot open is left out). opened: {short name: the
    line the maker read}; shown: the short names the maker showed, one for
    each file (a name twice: two files)."""
    times = {}
    for short in shown:
        times[short.upper()] = times.get(short.upper(), 0) + 1
    return [(short, None if n > 1 else opened[short])
            for short, n in sorted(times.items()) if n > 1 or short in opened]


def mismatches(test, host, table, env=None, directory=b"FILES"):
    """palvorn (the Linux build) run in host on records that hold each
    short name of table under directory (a short name may be a path below
    it, in DOS's form), in batches of what PALVORN.CFG may hold; the rows
    where it did not list the maker's file, or did not say that a short
    name fits several: (short name, what palvorn did)."""
    wrong = []
    for start in range(0, len(table), AREAS_PER_RUN):
        batch = table[start:start + AREAS_PER_RUN]
        host.config(name=b"short names", data_dir=b"DATA", areas=range(1, len(batch) + 1))
        host.farea([(b"Area %d" % n, directory + b"\\" + short.encode("cp437"), 0)
                    for n, (short, _) in enumerate(batch, 1)], name="DATA/FAREA.DAT")
        result = support.run(host.dir, env=env)
        test.assertEqual(result.returncode, 0, result.stderr)
        listed, shown = host.read("MASTER.LST"), result.stderr.decode().split("\n")
        for n, (short, line) in enumerate(batch, 1):
            got = area_lines(listed, b"Area %d" % n)
            at = shown.index("Now processing file area [%d]: Area %d" % (n, n))
            noticed = any(shown[at + 1] == NOTICE % part for part in short.split("\\"))
            if line is None and not noticed:
                wrong.append((short, "no notice: %r" % got))
            elif line is not None and (got != [line] or noticed):
                wrong.append((short, "listed %r" % got))
    return wrong


def dir_short_names(output):
    """{long name: short name} from the lines of a Windows dir /x."""
    shown = {}
    for line in output.splitlines():
        m = re.match(r"^\s*\S+\s+\S+\s+[AP]M\s+[\d,]+  (.{12}) (.+)$", line)
        if m and m.group(1).strip():
            shown[m.group(2)] = m.group(1).strip()
    return shown

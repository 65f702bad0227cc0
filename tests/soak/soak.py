#!/usr/bin/python3
"""Soak: palvorn run again and again beside a host at work, the Win32 test
host under Wine ("palvorn_host run"), which rewrites and appends to the
lists and renames the records without pause, each change under its lock
and written in pieces. With --smb the host at work is an SMB node instead
("smb_node.py run"), doing the same work through a Samba server that
shares the host's directory on 127.0.0.1. With --no-locks it is a host
that takes no lock ("nolock_writer.py run"), as DOSBox or a DOS program
without SHARE is: it rewrites and appends to the lists in place, in
pieces with pauses, each list about every 0.3 to 1 s; palvorn must see
each change that comes during its copy and copy the list again. Its
control is build/palvorn_unwatched, a palvorn that sees no change.

Every area of every master list must be one whole version of its list and
of its record, with the totals of that version; every run must end with 0,
or with exit 1 and a share error message, the previous list kept. With
--reader nolock the same host is read without any lock, which shows that
the check does find torn lists when nothing keeps the host out.

    tests/soak/soak.py [--seconds 60] [--palvorn CMD]
                       [--host EXE | --smb | --no-locks [--writer KIND]]
                       [--reader palvorn|nolock] [--areas 8] [--pieces 4]
                       [--pause-ms 1] [--speed 120] [--tmpfs]
                       [--clock-offset SECONDS]

--writer chooses how the writer without locks changes its lists (the
kinds of nolock_writer.py: pieces, pause150, pause400, mapped,
mapped-unsynced, stalled, shrink, editor); --tmpfs puts the host on
/dev/shm; --clock-offset runs palvorn with its clock that far ahead of the
files' (behind when negative), through libfaketime, the files' times left
real. A writer that cannot work here (stalled without userfaultfd) says
why, and the soak skips.

CMD may be a wrapper ("wine build-win/palvorn.exe"); give it --speed 0,
since libfaketime speeds up only the Linux build's waits. --no-locks runs
palvorn on the real clock (its waits for a list being changed are short
and must be real) and --pause-ms is 5 unless given. Prints runs, versions
seen, lists copied again and torn lists; exits 1 on a torn list or any
other failure.
"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(TOP, "tests", "e2e"))
import smb_server  # noqa: E402
import support  # noqa: E402
import wine_host  # noqa: E402

# The SMB node needs impacket, which Debian's python3 has.
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
NODE = [PYTHON, os.path.join(TOP, "tests", "e2e", "smb_node.py")]
WRITER = [sys.executable, os.path.join(TOP, "tests", "e2e", "nolock_writer.py")]

RECORD = 1280
RULE = b"\xcd" * 80
COPIED_AGAIN = "\u25a0 Waiting for a list that is being changed: "
SHARE_ERROR = re.compile("\u25a0 Read error: (AREA\\d+\\.BBS \\(Share error\\)|FAREA\\.DAT!)\n$")
TRAILER = re.compile(rb" version (\d+) of area (\d+): (\d+) entries of series (\d+)")
RECORD_NAME = re.compile(rb"v(\d{6}) area (\d+) v(\d{6})")


def entry(area, series, line):
    """Entry line `line` of a series, as the host writes it."""
    return b"S%06dL%03d.ZIP %d area %d series %d line %d" % (
        series, line, 1000 + line, area, series, line)


def whole_list(area, lines):
    """The list's version when lines are one whole version of it, else None."""
    match = TRAILER.fullmatch(lines[-1]) if lines else None
    if not match or int(match.group(2)) != area:
        return None
    version, entries, series = (int(match.group(k)) for k in (1, 3, 4))
    expected = [entry(area, series, line) for line in range(1, entries + 1)]
    return (version, entries) if lines[:-1] == expected else None


def whole_record(area, name):
    """The record's version when its name is one whole version, else None."""
    match = RECORD_NAME.fullmatch(name)
    if not match or match.group(1) != match.group(3) or int(match.group(2)) != area:
        return None
    return int(match.group(1))


def grouped(number):
    return "{:,}".format(number).encode()


# ---- Readers: each gives, per area, (name, list lines, totals or None) -----

def parse_master_list(data):
    """The areas of a master list, in order."""
    lines = data.split(b"\r\n")
    areas = []
    for k, line in enumerate(lines[:-1]):
        if line != RULE or not lines[k + 1].lstrip(b" ").startswith(b"\xc9"):
            continue
        name = lines[k + 2].strip(b" ")[2:-2]
        end = next((j for j in range(k + 5, len(lines) - 1)
                    if lines[j].startswith(b"Total files")), None)
        if end is None:
            break
        files = int(lines[end].split(b": ")[1])
        total = lines[end + 1].split(b": ")[1]
        areas.append((name, lines[k + 5:end - 1], (files, total)))
    return areas


def read_without_locks(host_dir, count):
    """The host's records and lists read as they stand, with no lock."""
    areas = []
    with open(os.path.join(host_dir, "FAREA.DAT"), "rb") as records:
        for area in range(1, count + 1):
            record = os.pread(records.fileno(), RECORD, (area - 1) * RECORD)
            name = record[6:47].split(b"\0")[0]
            with open(os.path.join(host_dir, "AREA%d.BBS" % area), "rb") as f:
                lines = f.read().split(b"\r\n")
            areas.append((name, lines[:-1] if lines[-1] == b"" else lines, None))
    return areas


# ---- The soak ------------------------------------------------------------

class Figures:
    def __init__(self):
        self.runs = self.completed = self.share_errors = self.copied_again = 0
        self.torn_lists = self.torn_records = self.miscounted = 0
        self.versions = set()
        self.failures = []

    def check_areas(self, areas, count):
        if len(areas) != count:
            self.failures.append("%d areas in the list, not %d" % (len(areas), count))
        for area, (name, lines, totals) in enumerate(areas, 1):
            record = whole_record(area, name)
            if record is None:
                self.torn_records += 1
            else:
                self.versions.add((area, "record", record))
            version = whole_list(area, lines)
            if version is None:
                self.torn_lists += 1
                if self.torn_lists <= 3:
                    print("torn list of area %d: %r ... %r" % (
                        area, lines[:1], [line[:100] for line in lines[-2:]]), file=sys.stderr)
                continue
            self.versions.add((area, "list", version[0]))
            entries = version[1]
            if totals and totals != (entries, grouped(entries * 1000 + entries * (entries + 1) // 2)):
                self.miscounted += 1


def run_palvorn(args, wine_env, host_dir, figures, previous):
    """One run of palvorn; returns the master list it leaves in place. A
    Windows build run by wine shares the host's Wine prefix (wine_env)."""
    env = dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb", **wine_env)
    if args.speed:
        env.update(support.faketime_env(clock="@2026-01-05 12:00:00", speed=args.speed))
    elif args.clock_offset:
        env.update(support.faketime_env(clock="%+g" % args.clock_offset))
    done = subprocess.run(args.command, cwd=host_dir, env=env,
                          capture_output=True, timeout=600)
    console = done.stderr.decode("utf-8", "replace")
    figures.copied_again += console.count(COPIED_AGAIN)
    listing_path = os.path.join(host_dir, "MASTER.LST")
    listing = open(listing_path, "rb").read() if os.path.exists(listing_path) else None
    if done.returncode == 0:
        figures.completed += 1
        figures.check_areas(parse_master_list(listing), args.areas)
        return listing
    if done.returncode == 1 and SHARE_ERROR.search(console):
        figures.share_errors += 1
        if listing != previous:
            figures.failures.append("a share error did not keep the previous list")
        return previous
    figures.failures.append("exit %d: %r" % (done.returncode, console[-300:]))
    return listing


def start_host(args, host_dir):
    """The host at work on host_dir: (its process, what palvorn's
    environment needs beside it, what stops the rest)."""
    work = [str(args.seconds), str(args.areas), str(args.pieces), str(args.pause_ms)]
    if args.no_locks:
        # palvorn.exe needs a Wine prefix of its own, which the host's session makes.
        session = wine_host.WineSession(host=args.host) if args.command[0] == "wine" else None
        writer = subprocess.Popen(WRITER + ["run", host_dir] + work + [args.writer],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        if session is None:
            return writer, {}, lambda: None
        return writer, {"WINEPREFIX": session.prefix, "WINEDEBUG": "-all"}, session.close
    if args.smb:
        if smb_server.missing(NODE[0]):
            sys.exit("no SMB node here: " + smb_server.missing(NODE[0]))
        server = smb_server.SambaServer(host_dir)
        try:
            host = subprocess.Popen(NODE + ["run", str(server.port)] + work,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        except OSError:
            server.close()
            raise
        return host, {}, server.close
    session = wine_host.WineSession(host=args.host)
    host = session.start("run", wine_host.dos_path(host_dir), *work)
    return host, {"WINEPREFIX": session.prefix, "WINEDEBUG": "-all"}, session.close


def soak(args):
    figures = Figures()
    scratch = tempfile.mkdtemp(prefix="palvorn-soak-", dir="/dev/shm" if args.tmpfs else None)
    host_dir = os.path.join(scratch, "host")
    os.mkdir(host_dir)
    with open(os.path.join(host_dir, "PALVORN.CFG"), "wb") as f:
        f.write(support.crlf(b"Soak host", b"", b".", b"",
                             *(b"%d" % a for a in range(1, args.areas + 1))))
    host, wine_env, stop = start_host(args, host_dir)
    try:
        said = host.stdout.readline() if args.no_locks else b""  # its first line
        if said.startswith(b"skipped: "):
            return None, said[9:].decode().strip()
        if said.strip() != b"running":
            support.read_until(host.stdout, b"running", timeout=120)
        previous = None
        while host.poll() is None:
            figures.runs += 1
            if args.reader == "nolock":
                figures.check_areas(read_without_locks(host_dir, args.areas), args.areas)
            else:
                previous = run_palvorn(args, wine_env, host_dir, figures, previous)
        said = host.stdout.read().decode("ascii", "replace").replace("\r\n", "\n")
        if host.returncode != 0 or "versions" not in said:
            figures.failures.append("the host failed: exit %d, %r" % (host.returncode, said))
        stray = [n for n in os.listdir(host_dir) if n.startswith(".")]
        if stray:
            figures.failures.append("files left behind: %r" % stray)
    finally:
        host.kill()
        host.wait()
        stop()
        shutil.rmtree(scratch, True)
    return figures, said


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--palvorn", default=os.environ.get(
        "PALVORN", os.path.join(TOP, "build", "palvorn")))
    parser.add_argument("--host", default=os.environ.get(
        "PALVORN_HOST", os.path.join(TOP, "build", "palvorn_host.exe")))
    parser.add_argument("--smb", action="store_true",
                        help="the host at work is an SMB node through a Samba server")
    parser.add_argument("--no-locks", action="store_true",
                        help="the host at work takes no lock and writes in place")
    parser.add_argument("--writer", default="pieces",
                        help="with --no-locks: how the writer changes its lists")
    parser.add_argument("--tmpfs", action="store_true", help="the host on /dev/shm")
    parser.add_argument("--clock-offset", type=float, default=0,
                        help="palvorn's clock this many seconds ahead of the files'")
    parser.add_argument("--reader", choices=("palvorn", "nolock"), default="palvorn")
    parser.add_argument("--areas", type=int, default=8)
    parser.add_argument("--pieces", type=int, default=4)
    parser.add_argument("--pause-ms", type=int)
    parser.add_argument("--speed", type=int, default=120,
                        help="libfaketime speed-up of palvorn's waits; 0 for the real clock")
    args = parser.parse_args()
    if args.pause_ms is None:
        args.pause_ms = 5 if args.no_locks else 1
    if args.no_locks:
        args.speed = 0
    # palvorn runs in the host's directory: the command's files are named
    # from here.
    args.command = [os.path.abspath(word) if os.path.exists(word) else word
                    for word in shlex.split(args.palvorn)]
    started = time.monotonic()
    figures, said = soak(args)
    if figures is None:
        print("SKIP: " + said)
        return 0
    kinds = {kind: sum(1 for v in figures.versions if v[1] == kind) for kind in ("list", "record")}
    host = ("a writer without locks (%s)" % args.writer if args.no_locks
            else "SMB node" if args.smb else "Win32 under Wine")
    print("host %s, reader %s, %d areas, %.0f s: %d runs (%d complete, %d share errors)"
          % (host, args.reader, args.areas,
             time.monotonic() - started, figures.runs, figures.completed, figures.share_errors))
    print("versions seen: %d (%d of lists, %d of records); host: %s"
          % (len(figures.versions), kinds["list"], kinds["record"],
             ", ".join(said.split("\n")).strip(", ") or "no figures"))
    print("lists copied again: %d; torn lists: %d, torn records: %d, miscounted areas: %d"
          % (figures.copied_again, figures.torn_lists, figures.torn_records, figures.miscounted))
    for failure in figures.failures[:10]:
        print("FAIL: " + failure)
    bad = (figures.torn_lists or figures.torn_records or figures.miscounted or figures.failures
           or not figures.runs)
    print("FAIL" if bad else "PASS")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

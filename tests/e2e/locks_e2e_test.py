"""Locks end to end: a real second process (the host) holds byte ranges of
FAREA.DAT or of a list with fcntl.lockf while palvorn runs; palvorn's waits
are sped up with libfaketime, the peer keeps the real clock."""

import os
import re
import select
import signal
import subprocess
import time
import unittest

import support

BULLET = "\u25a0"
RECORD = support.make_farea.RECORD_SIZE
UTIL = b"EDITOR.ZIP     52000  Small full-screen text editor\r\nSORTIT.ZIP    148213  Sorts\r\n"

# The host: opens the file "r+b", takes exclusive locks on the ranges given
# as START:LENGTH, says "locked", then obeys its standard input: "release"
# drops every lock; "rewrite" rewrites the name of the record at the first
# range's start over and over, holding its lock, until the next line comes.
PEER = r"""
import fcntl, select, sys
f = open(sys.argv[1], "r+b")
spans = [tuple(int(x) for x in s.split(":")) for s in sys.argv[2:]]
for start, length in spans:
    fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB, length, start, 0)
print("locked", flush=True)
for line in sys.stdin:
    if line.strip() == "release":
        fcntl.lockf(f, fcntl.LOCK_UN, 0, 0, 0)
        print("released", flush=True)
    elif line.strip() == "rewrite":
        n = 0
        while not select.select([sys.stdin], [], [], 0)[0]:
            f.seek(spans[0][0] + 6)
            f.write(b"Rewritten %d\0" % n)
            f.flush()
            n += 1
        print(n, flush=True)
"""


def plain_env():
    """The peer runs on the real clock: no libfaketime in its environment."""
    return {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "FAKETIME")}




def start_peer(test, path, *spans):
    """The host process holding the spans (start, length) of the file at
    path, stopped when the test ends; returns once it holds them."""
    peer = subprocess.Popen(["/usr/bin/python3", "-c", PEER, path, *("%d:%d" % s for s in spans)],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=plain_env())
    test.addCleanup(lambda: (peer.kill(), peer.wait(), peer.stdin.close(), peer.stdout.close()))
    support.read_until(peer.stdout, b"locked\n")
    return peer


def console_lines(stderr):
    """Console lines after the rule before the areas."""
    lines = stderr.decode("utf-8").split("\n")
    return lines[lines.index("-" * 80) + 1:]


class LocksTest(unittest.TestCase):
    def host(self, areas):
        """Area 1 without a list, area 2 'Utilities' with one, area 3 without."""
        host = support.Host(self)
        host.config(areas=areas)
        host.farea([(b"Empty", b"", 0), (b"Utilities", b"FILES\\UTIL.BBS", 0),
                    (b"Third", b"", 0)])
        host.write("files/util.bbs", UTIL)
        return host

    def peer(self, path, *spans):
        return start_peer(self, path, *spans)

    def tell(self, peer, command, answer):
        peer.stdin.write(command + b"\n")
        peer.stdin.flush()
        return support.read_until(peer.stdout, answer)

    def held_for_ever(self):
        """(what, file, range held, console) for a lock that is never released.
        Only one byte of the range palvorn locks is held: the last byte of
        record 2, or one byte inside the list of area 2."""
        first = ["Now processing file area [1]: Empty", "      No files in this area!"]
        return [("record", "data/FAREA.DAT", (2 * RECORD - 1, 1),
                 first + [BULLET + " Read error: FAREA.DAT!"]),
                ("list", "files/util.bbs", (10, 1),
                 first + ["Now processing file area [2]: Utilities",
                          BULLET + " Read error: FILES\\UTIL.BBS (Share error)"])]

    @support.skip_unless_faketime()
    def test_held_for_ever_fails_after_the_retries(self):
        for what, locked, span, console in self.held_for_ever():
            with self.subTest(what):
                host = self.host([1, 2])
                self.peer(host.path(locked), span)
                started = time.monotonic()
                result = support.run(host.dir, env=support.faketime_env(speed=120))
                waited = time.monotonic() - started
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(console_lines(result.stderr), console + [""])
                # 59 waits of one second at 120 times the speed: about 0.49 s.
                self.assertGreater(waited, 0.4)
                self.assertNotIn("MASTER.LST", os.listdir(host.dir))

    @support.skip_unless_faketime()
    @unittest.skipUnless(support.STRACE, "strace is not installed")
    def test_held_for_ever_is_tried_sixty_times(self):
        # Every lock call palvorn makes, seen by strace: 60 refused attempts.
        for what, locked, span, _ in self.held_for_ever():
            with self.subTest(what):
                host = self.host([1, 2])
                self.peer(host.path(locked), span)
                trace = host.path("trace.txt")
                command = support.strace_prefix(trace, "fcntl", support.faketime_env(speed=120))
                result = subprocess.run(command + [support.PALVORN], cwd=host.dir,
                                        env=dict(os.environ, TERM="dumb"),
                                        capture_output=True, timeout=120)
                traced = ""
                if os.path.exists(trace):
                    with open(trace) as f:
                        traced = f.read()
                if "exited with" not in traced:
                    self.skipTest("strace cannot trace here: %r" % result.stderr[-200:])
                refused = re.findall(r"F_(?:OFD_)?SETLK.*= -1 E(?:AGAIN|ACCES)", traced)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(len(refused), 60, "".join(refused[:3]))

    @support.skip_unless_faketime()
    def test_locks_on_other_records_do_not_hold_up_the_lookup(self):
        # Both neighbours of record 2 locked whole; then record 2 locked and
        # rewritten by the host while palvorn reads records 1 and 3. A lock
        # one byte too wide would meet the peer's and end with a read error.
        cases = [("neighbours locked", [(0, RECORD), (2 * RECORD, RECORD)], [2, 2], False),
                 ("record 2 rewritten", [(RECORD, RECORD)], [1, 3, 1, 3], True)]
        for what, spans, areas, rewrite in cases:
            with self.subTest(what):
                host = self.host(areas)
                peer = self.peer(host.path("data/FAREA.DAT"), *spans)
                if rewrite:
                    peer.stdin.write(b"rewrite\n")
                    peer.stdin.flush()
                result = support.run(host.dir, env=support.faketime_env(speed=120))
                self.assertEqual(result.returncode, 0, result.stderr)
                names = [line for line in console_lines(result.stderr) if "area [" in line]
                self.assertEqual(names, ["Now processing file area [%d]: %s"
                                         % (n, ["Empty", "Utilities", "Third"][n - 1])
                                         for n in areas])
                if rewrite:
                    rewrites = int(self.tell(peer, b"", b"\n").split()[-1])
                    self.assertGreater(rewrites, 0)

    @support.skip_unless_faketime()
    def test_lock_released_during_the_retries(self):
        # Released while palvorn waits on it; palvorn then completes. At ten
        # times the speed the 60 attempts span about six real seconds.
        cases = [("record", "data/FAREA.DAT", (RECORD, RECORD), b"No files in this area!\n"),
                 ("list", "files/util.bbs", (0, 0), b"[2]: Utilities\n")]
        for what, locked, span, cue in cases:
            with self.subTest(what):
                host = self.host([1, 2])
                peer = self.peer(host.path(locked), span)
                env = dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb",
                           **support.faketime_env(speed=10))
                palvorn = subprocess.Popen([support.PALVORN], cwd=host.dir, env=env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                self.addCleanup(lambda p=palvorn: (p.kill(), p.wait(), p.stderr.close()))
                shown = support.read_until(palvorn.stderr, cue)
                time.sleep(0.3)
                self.assertIsNone(palvorn.poll(), "palvorn did not wait for the lock")
                self.tell(peer, b"release", b"released\n")
                shown += palvorn.stderr.read()
                self.assertEqual(palvorn.wait(timeout=60), 0, shown)
                lines = console_lines(shown)
                self.assertEqual(lines[:4], ["Now processing file area [1]: Empty",
                                             "      No files in this area!",
                                             "Now processing file area [2]: Utilities",
                                             "     Now processing file #     2"])
                self.assertIn(b"Total bytes in this area: 200,213\r\n", host.read("MASTER.LST"))


def stop_terminal(t):
    """palvorn killed if it still runs (not yet waited for by finish), its
    terminal closed if still open."""
    try:
        if os.waitpid(t.pid, os.WNOHANG) == (0, 0):
            os.kill(t.pid, signal.SIGKILL)
            os.waitpid(t.pid, 0)
    except ChildProcessError:
        pass
    try:
        os.close(t.fd)
    except OSError:
        pass


class WaitOnTheTerminal(LocksTest):
    """On a terminal the wait for a held file is shown on the row where the
    area's counter would stand: which file, which attempt of 60, in the
    counter's colour; rubbed out once the lock is had or given up."""

    def held(self, locked, span):
        host = self.host([1, 2])
        peer = self.peer(host.path(locked), span)
        t = support.Terminal(host.dir, env=support.faketime_env(speed=10))
        self.addCleanup(stop_terminal, t)
        return host, peer, t

    def row_of(self, t, text):
        (row,) = [n for n, line in enumerate(t.lines()) if text in line]
        return row

    @support.skip_unless_faketime()
    def test_the_attempts_are_shown_then_rubbed_out_when_the_lock_is_had(self):
        # record: before area 2's header, under area 1's empty notice; list:
        # under area 2's header, where its counter then stands.
        cases = [("record", "data/FAREA.DAT", (RECORD, RECORD), "DATA\\farea.dat",
                  "      No files in this area!"),
                 ("list", "files/util.bbs", (0, 0), "FILES\\UTIL.BBS",
                  "Now processing file area [2]: Utilities")]
        for what, locked, span, name, above in cases:
            with self.subTest(what):
                host, peer, t = self.held(locked, span)
                wait = "     Waiting for %s: attempt 3 of 60" % name
                self.assertTrue(t.wait_for(wait), "\n".join(t.lines()))
                row = self.row_of(t, wait)
                self.assertEqual(t.lines()[row - 1].rstrip(), above)
                self.assertEqual(t.lines()[row].rstrip(), wait)
                self.assertEqual({t.colour_at(row, c) for c in range(len(wait))}, {11})
                self.tell(peer, b"release", b"released\n")
                self.assertEqual(t.finish(), 0)
                shown = [line.rstrip() for line in t.lines()]
                self.assertFalse([line for line in shown if "Waiting" in line], shown)
                if what == "list":
                    self.assertEqual(shown[row], "     Now processing file #     2")
                else:
                    self.assertEqual(shown[row], "Now processing file area [2]: Utilities")

    @support.skip_unless_faketime()
    def test_sixty_attempts_then_the_error_on_a_clean_row(self):
        host, _, t = self.held("files/util.bbs", (10, 1))
        self.assertTrue(t.wait_for("attempt 60 of 60", timeout=60), "\n".join(t.lines()))
        self.assertEqual(t.finish(), 1)
        shown = [line.rstrip() for line in t.lines()]
        row = shown.index("Now processing file area [2]: Utilities")
        self.assertEqual(shown[row + 1:row + 3],
                         [BULLET + " Read error: FILES\\UTIL.BBS (Share error)", ""])


if __name__ == "__main__":
    unittest.main()

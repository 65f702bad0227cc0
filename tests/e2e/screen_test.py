"""The console on a real 80-column pseudo-terminal, rendered by pyte: the
colours of the banner, notices, fatal messages and the completion message,
rows that wrap at 80 columns, the running file counter and its pace,
Ctrl-C and the colour after it; and a list written to CON on a terminal."""

import os
import re
import subprocess
import time
import tty
import unittest

import pyte

import code_page_test
import faults_test
import support

RULE = "-" * 80


class PlainColourScreen(pyte.Screen):
    """pyte takes SGR 90-97 as bold plus a colour, and a later 30-37 keeps
    the bold, so colour 5 after colour 10 would read as 13. A terminal shows
    30-37 as the plain colour whatever came before; so does this screen."""

    def select_graphic_rendition(self, *attrs, **kwargs):
        super().select_graphic_rendition(*attrs, **kwargs)
        if any(30 <= a <= 37 for a in attrs):
            self.cursor.attrs = self.cursor.attrs._replace(bold=False)


def terminal(cwd, args=(), env=None):
    t = support.Terminal(cwd, args, env)
    t.screen = PlainColourScreen(t.screen.columns, t.screen.lines)
    t.stream = pyte.ByteStream(t.screen)
    return t


def entries(n):
    return support.crlf(*[b"FILE%04d.ZIP  %d  03-09-93  entry %d" % (i, 1000 + i, i)
                          for i in range(1, n + 1)])


class ScreenTest(unittest.TestCase):
    def host(self, list_lines=None):
        """A host with no areas, or with area 1 whose list holds list_lines."""
        h = support.Host(self)
        if list_lines is None:
            h.config()
        else:
            h.config(areas=[1])
            h.farea([(b"Utilities", b"FILES\\UTIL.BBS", 0)])
            h.write("FILES/UTIL.BBS", list_lines)
        return h

    def run_to_end(self, h, args=(), env=None):
        t = terminal(h.dir, args, env)
        code = t.finish()
        return t, code

    def assertColour(self, t, row, start, end, colour):
        """Every cell of row from column start up to end (0-based, end
        excluded) shows the colour."""
        shown = {t.colour_at(row, c) for c in range(start, end)}
        self.assertEqual(shown, {colour}, "row %d, columns %d-%d" % (row, start + 1, end))

    def assertRows(self, t, first, rows):
        self.assertEqual([line.rstrip() for line in t.lines()[first:first + len(rows)]], rows)

    def assertEndsInNormalColour(self, t):
        self.assertEqual(t.screen.cursor.attrs.fg, "default")

    def assertBanner(self, t):
        notice = "Builds one master file list from the configured file areas."
        self.assertRows(t, 0, ["Palvorn v2.4", notice])
        self.assertColour(t, 0, 0, 12, 11)
        self.assertColour(t, 1, 0, len(notice), 12)


class Completion(ScreenTest):
    def test_banner_default_name_rule_and_completion_in_their_colours(self):
        t, code = self.run_to_end(self.host())
        self.assertEqual(code, 0)
        self.assertBanner(t)
        self.assertRows(t, 2, ["", "■ No file name given -- defaulting to MASTER.LST",
                               RULE, "", "", RULE, "",
                               "■ Palvorn complete! MASTER.LST made in current directory.", "",
                               ""])
        self.assertColour(t, 3, 0, 48, 11)
        self.assertColour(t, 4, 0, 80, 14)
        self.assertColour(t, 7, 0, 80, 14)
        self.assertColour(t, 9, 0, 20, 10)   # "■ Palvorn complete! "
        self.assertColour(t, 9, 20, 30, 5)   # "MASTER.LST"
        self.assertColour(t, 9, 31, 57, 10)  # "made in current directory."
        self.assertEqual((t.screen.cursor.y, t.screen.cursor.x), (11, 0))
        self.assertEndsInNormalColour(t)


class Fatal(ScreenTest):
    def test_missing_configuration_rings_leaves_a_row_and_shows_the_message_in_red(self):
        h = support.Host(self)
        t, code = self.run_to_end(h, ["ABCDEFGHI"])
        self.assertEqual(code, 1)
        self.assertBanner(t)
        message = "■ Configuration file PALVORN.CFG not found in current directory!"
        self.assertRows(t, 2, ["", message, ""])
        self.assertColour(t, 3, 0, len(message), 12)
        bell = t.raw.index(b"\x07")
        self.assertLess(t.raw.index(b"areas."), bell)
        self.assertLess(bell, t.raw.index(b"Configuration"))
        self.assertEqual((t.screen.cursor.y, t.screen.cursor.x), (4, 0))
        self.assertEndsInNormalColour(t)

    def test_a_fatal_message_after_a_notice_is_still_red(self):
        h = self.host()
        os.mkdir(h.path("OUT.LST"))
        t, code = self.run_to_end(h, ["out.lst"])
        self.assertEqual(code, 1)
        self.assertRows(t, 2, ["", "■ Sending output to file: OUT.LST",
                               "■ Error in attempting re-write of file: OUT.LST", ""])
        self.assertColour(t, 3, 0, 33, 14)
        self.assertColour(t, 4, 0, 47, 12)
        self.assertNotIn(b"\x07", t.raw)  # no bell before this refusal
        self.assertEndsInNormalColour(t)

    def test_a_long_message_wraps_at_80_columns(self):
        # The refusal is "■ The file: " (12) + the argument + 29 characters.
        for length in (100, 39):
            with self.subTest(length=length):
                argument = "".join(chr(ord("A") + i % 26) for i in range(length))
                message = "■ The file: " + argument + " is not a valid DOS filename!"
                t, code = self.run_to_end(self.host(), [argument])
                self.assertEqual(code, 1)
                self.assertRows(t, 3, [message[:80], message[80:], ""])
                self.assertColour(t, 3, 0, 80, 12)
                if len(message) > 80:
                    self.assertColour(t, 4, 0, len(message) - 80, 12)
                # The line end follows the message's last row: after a full
                # row it leaves that row's successor empty.
                self.assertEqual((t.screen.cursor.y, t.screen.cursor.x), (5, 0))
                self.assertEndsInNormalColour(t)


class FileCounter(ScreenTest):
    def test_the_last_digit_stays_in_column_32(self):
        # count, environment. An area of one entry shows the count it
        # starts with and is never redrawn. A short list is over before the counter's
        # 50 ms pace lets it redraw; with the clock sped up it is redrawn
        # in place at many entries, across 9 to 10 and 99 to 100.
        cases = [(1, None), (9, None), (10, None), (12, None)]
        if os.path.exists(support.FAKETIME_LIB):
            fast = support.faketime_env(speed=100000)
            cases += [(12, fast), (105, fast)]
        for count, env in cases:
            with self.subTest(count=count, faketime=env is not None):
                t, code = self.run_to_end(self.host(entries(count)), env=env)
                self.assertEqual(code, 0)
                self.assertRows(t, 4, [RULE, "", "Now processing file area [1]: Utilities",
                                       "     Now processing file #" + "%6d" % count, "", RULE])
                self.assertColour(t, 6, 0, 26, 14)
                self.assertColour(t, 6, 26, 27, 12)
                self.assertColour(t, 6, 27, 30, 14)
                self.assertColour(t, 6, 30, 39, 9)
                self.assertColour(t, 7, 0, 32, 11)
                self.assertEqual(t.lines()[7][31], str(count)[-1])

    @support.skip_unless_faketime()
    def test_the_counter_is_redrawn_once_50_ms_have_passed(self):
        """The clock that the counter reads stands still, or moves on 49 or
        50 ms at every reading: the count is drawn at the start and the end
        only, at every other look at the clock, or at every look."""
        h = self.host(entries(40000))
        # A clock that stands still sees no list grow old: one younger than
        # palvorn's window would look just changed for ever.
        time.sleep(0.6)
        redraws = {}  # the step of the clock in ms: how often the count was drawn over
        for step, clock in ((0, "1993-03-09 16:05:00"), (49, "@1993-03-09 16:05:00 i0.049"),
                            (50, "@1993-03-09 16:05:00 i0.050")):
            # libfaketime's clock does not step in a process whose number a
            # killed process under libfaketime had (its file in /dev/shm is
            # left); a run that saw no step is made again, as another process.
            for _ in range(3):
                t, code = self.run_to_end(h, env=dict(support.faketime_env(), FAKETIME=clock))
                self.assertEqual(code, 0)
                self.assertRows(t, 7, ["     Now processing file # 40000"])
                redraws[step] = len(re.findall(rb"\x08+\d+", t.raw))
                if step == 0 or redraws[step] > 1:
                    break
        self.assertEqual(redraws[0], 1, "a count drawn over before 50 ms had passed")
        self.assertGreater(redraws[50], 8)
        self.assertLessEqual(abs(2 * redraws[49] - redraws[50]), 2, redraws)


class BreakKey(ScreenTest):
    def hold_lock(self, path):
        """A second process holding a lock on the whole file until the test
        ends."""
        script = ("import fcntl, sys\n"
                  "f = open(sys.argv[1], 'r+b')\n"
                  "fcntl.lockf(f, fcntl.LOCK_EX)\n"
                  "print('locked', flush=True)\n"
                  "sys.stdin.read()\n")
        peer = subprocess.Popen(["/usr/bin/python3", "-c", script, path],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(peer.stdout.close)
        self.addCleanup(peer.wait, 10)
        self.addCleanup(peer.stdin.close)
        self.assertEqual(peer.stdout.readline(), b"locked\n")

    def test_ctrl_c_during_a_lock_wait_ends_with_caret_c_and_255(self):
        h = self.host(entries(3))
        self.hold_lock(h.path("FILES/UTIL.BBS"))
        t = terminal(h.dir)
        self.assertTrue(t.wait_for("Now processing file area [1]: Utilities"))
        time.sleep(0.3)  # well into the waits between attempts at the lock
        t.interrupt()
        self.assertEqual(t.finish(timeout=20), 255)
        self.assertRows(t, 6, ["Now processing file area [1]: Utilities", "^C", ""])
        self.assertEqual((t.screen.cursor.y, t.screen.cursor.x), (8, 0))
        self.assertEndsInNormalColour(t)
        self.assertEqual(sorted(os.listdir(h.dir)), ["FILES", "PALVORN.CFG", "data"])

    def test_ctrl_c_after_a_counter_shows_caret_c_in_its_colour_then_puts_the_colour_back(self):
        h = self.host(entries(3))
        h.config(areas=[1, 2])
        h.farea([(b"Utilities", b"FILES\\UTIL.BBS", 0), (b"More", b"FILES\\UTIL.BBS", 0)])
        record = faults_test.RECORD
        self.addCleanup(faults_test.hold_lock(self, h.path("data/FAREA.DAT"), record, record))
        t = terminal(h.dir)
        self.assertTrue(t.wait_for("     Now processing file #     3"))
        time.sleep(0.3)  # into the waits for area 2's record
        t.interrupt()
        self.assertEqual(t.finish(timeout=20), 255)
        self.assertRows(t, 7, ["     Now processing file #     3", "^C", ""])
        self.assertColour(t, 8, 0, 2, 11)  # the counter's colour, still in force
        self.assertTrue(re.search(rb"\^C\r+\n\x1b\[39m$", t.raw), t.raw[-40:])
        self.assertEndsInNormalColour(t)


class ListOnTheTerminal(ScreenTest):
    """CON as the output on a terminal: the list drawn there byte for byte,
    every byte as its code page 437 character and its line ends as they are."""

    @support.skip_unless_faketime()
    def test_con_draws_each_byte_of_the_list_and_keeps_its_line_ends(self):
        odd = bytes(b for b in range(1, 256) if b not in b"\r\n\x1a")
        h = self.host(support.crlf(b"EVERY.BYT 7 \0" + odd, b" continued", b"LAST.ZIP 9"))
        env = dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb", **support.faketime_env())
        made = subprocess.run([support.PALVORN], cwd=h.dir, env=env, capture_output=True,
                              timeout=60)
        self.assertEqual(made.returncode, 0, made.stderr)
        listed = h.read("MASTER.LST")
        os.remove(h.path("MASTER.LST"))
        master, slave = os.openpty()
        tty.setraw(slave)  # no output processing: the bytes as palvorn sends them
        with open(master, "rb", buffering=0) as terminal_side:
            run = subprocess.Popen([support.PALVORN, "CON"], cwd=h.dir, env=env, stdout=slave,
                                   stderr=subprocess.PIPE)
            os.close(slave)
            shown = b""
            while True:
                try:
                    chunk = terminal_side.read(65536)
                except OSError:  # EIO: palvorn has gone and the terminal with it
                    break
                if not chunk:
                    break
                shown += chunk
            self.assertEqual(run.wait(60), 0)
            run.stderr.close()
        drawn = "".join(chr(b) if b in b"\r\n" else code_page_test.drawn(b) for b in listed)
        self.assertEqual(shown.decode("utf-8"), drawn)
        self.assertEqual(os.listdir(h.dir).count("MASTER.LST"), 0)


if __name__ == "__main__":
    unittest.main()

"""palvorn on a Samba file server, beside its SMB nodes: a real smbd shares
the host's directory on 127.0.0.1 and a node (an impacket SMB client)
works on the host's files through it. Samba puts a node's byte-range lock
on the Linux file as an open-file-description lock, so the node's locks
and palvorn's meet in both directions; a node's share (deny) modes stay
inside Samba."""

import os
import re
import signal
import subprocess
import sys
import time
import unittest

import smb_server
import support

MISSING = smb_server.missing()
if not MISSING:
    import smb_node
    from impacket.nt_errors import (STATUS_FILE_LOCK_CONFLICT, STATUS_LOCK_NOT_GRANTED,
                                    STATUS_SHARING_VIOLATION, STATUS_SUCCESS)
    from impacket.smb3 import SessionError

BULLET = "\u25a0"
RECORD = support.make_farea.RECORD_SIZE
WHOLE_LIST = 999999999
UTIL = b"EDITOR.ZIP     52000  Small full-screen text editor\r\nSORTIT.ZIP    148213  Sorts\r\n"
NEW_UTIL = (b"ARCHIVE.ZIP    1000  The node's new list\r\n"
            b"  a continuation line of it\r\n"
            b"BACKUP.ZIP     2000  second entry\r\n"
            b"CLOCK.ZIP      3000  third entry\r\n")
PREVIOUS = b"the list of the run before\r\n"
NODE_PROGRAM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "smb_node.py")


def real_clock_env():
    """The node keeps the real clock: no libfaketime in its environment."""
    return {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "FAKETIME")}


@unittest.skipIf(MISSING, MISSING)
class SambaTest(unittest.TestCase):
    def host(self, lists=(("util.bbs", UTIL),)):
        """Area 1 "Empty" without a list, area 2 "Utilities" with
        FILES\\UTIL.BBS; shared by a Samba server of its own."""
        host = support.Host(self)
        host.config(areas=(1, 2))
        host.farea([(b"Empty", b"", 0), (b"Utilities", b"FILES\\UTIL.BBS", 0)])
        for name, data in lists:
            host.write("files/" + name, data)
        server = smb_server.SambaServer(host.dir)
        self.addCleanup(server.close)
        self.port = server.port
        return host

    def node(self):
        node = smb_node.Node(self.port)
        self.addCleanup(node.close)
        return node

    def start_palvorn(self, host, speed=None):
        env = dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb")
        if speed:
            env.update(support.faketime_env(speed=speed))
        palvorn = subprocess.Popen([support.PALVORN], cwd=host.dir, env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(lambda: (palvorn.kill(), palvorn.wait(), palvorn.stderr.close()))
        return palvorn

    def test_a_node_s_locked_change_is_waited_for_and_listed_whole(self):
        # The node locks, palvorn comes to the lock and waits (its attempts
        # ten times faster: about six real seconds in all); the node then
        # writes its change in pieces 0.2 s apart, under the lock, and lets
        # go. palvorn lists the new version and nothing of the old one.
        cases = [("list", "files/util.bbs", (0, WHOLE_LIST), b"[2]: Utilities\n",
                  0, NEW_UTIL, len(NEW_UTIL), b"\r\n\r\n" + NEW_UTIL
                  + b"\r\nTotal files in this area: 3\r\nTotal bytes in this area: 6,000\r\n",
                  b"EDITOR.ZIP"),
                 ("record", "data/FAREA.DAT", (RECORD, RECORD), b"No files in this area!\n",
                  RECORD + 6, smb_node.name_field(b"Renamed by the node"), None,
                  b"\xba Renamed by the node \xba\r\n", b"Utilities")]
        for what, name, span, cue, at, change, end, listed, gone in cases:
            with self.subTest(what):
                host = self.host()
                node = self.node()
                fid = node.open(name)
                self.assertEqual(node.lock(fid, *span), STATUS_SUCCESS)
                palvorn = self.start_palvorn(host, speed=10)
                shown = support.read_until(palvorn.stderr, cue)
                for k in range(4):
                    time.sleep(0.2)
                    self.assertIsNone(palvorn.poll(), "palvorn did not wait for the node")
                    piece = slice(len(change) * k // 4, len(change) * (k + 1) // 4)
                    node.write(fid, at + piece.start, change[piece])
                if end is not None:
                    node.cut(fid, end)
                node.unlock(fid, *span)
                shown += palvorn.stderr.read()
                self.assertEqual(palvorn.wait(timeout=60), 0, shown)
                listing = host.read("MASTER.LST")
                self.assertIn(listed, listing)
                self.assertNotIn(gone, listing)

    @support.skip_unless_faketime()
    def test_a_lock_the_node_keeps_ends_with_a_read_error(self):
        # Held through all 60 attempts (120 times faster: half a second):
        # the message of the record or of the list, exit 1, and the master
        # list of the run before untouched. strace, where it may trace,
        # counts the refused attempts.
        first = ["Now processing file area [1]: Empty", "      No files in this area!"]
        cases = [("record", "data/FAREA.DAT", (RECORD, RECORD),
                  first + [BULLET + " Read error: FAREA.DAT!"]),
                 ("list", "files/util.bbs", (0, WHOLE_LIST),
                  first + ["Now processing file area [2]: Utilities",
                           BULLET + " Read error: FILES\\UTIL.BBS (Share error)"])]
        for what, name, span, console in cases:
            with self.subTest(what):
                host = self.host()
                host.write("MASTER.LST", PREVIOUS)
                node = self.node()
                self.assertEqual(node.lock(node.open(name), *span), STATUS_SUCCESS)
                result, refused = support.run_counting_refused_locks(host.dir)
                self.assertEqual(result.returncode, 1, result.stderr)
                lines = result.stderr.decode("utf-8").split("\n")
                self.assertEqual(lines[lines.index("-" * 80) + 1:], console + [""])
                self.assertEqual(host.read("MASTER.LST"), PREVIOUS)
                self.assertEqual(sorted(os.listdir(host.dir)),
                                 ["MASTER.LST", "PALVORN.CFG", "data", "files"])
                if refused is not None:
                    self.assertEqual(refused, 60)

    def test_a_list_palvorn_is_copying_keeps_the_node_out(self):
        # palvorn stopped in the middle of a 40 MB list: the node's lock
        # request is refused, so is its write without a lock (Samba checks
        # a node's writes against the Linux file's locks), and its locked
        # rewrite (another node, trying every millisecond) waits with the
        # list unchanged. Continued, palvorn lists the whole list and exits
        # 0; then the rewrite goes through and the first node's lock is
        # granted.
        block = b"".join(b"F%07d.ZIP %7d  entry of the big list\r\n" % (i, i) for i in range(1000))
        big = block * 1000
        host = self.host(lists=(("util.bbs", big),))
        path = os.path.realpath(host.path("files/util.bbs"))
        palvorn = self.start_palvorn(host)
        self.assertLess(support.stop_while_reading(palvorn, path), len(big))

        node = self.node()
        fid = node.open("files/util.bbs")
        self.assertEqual(node.lock(fid, 0, WHOLE_LIST), STATUS_LOCK_NOT_GRANTED)
        self.assertEqual(node.lock(fid, len(big) - 10, 1), STATUS_LOCK_NOT_GRANTED)
        with self.assertRaises(SessionError) as poked:  # a write that takes no lock
            node.write(fid, 0, b"POKED")
        self.assertEqual(poked.exception.get_error_code(), STATUS_FILE_LOCK_CONFLICT)
        writer = subprocess.Popen([sys.executable, NODE_PROGRAM, "write", str(self.port),
                                   "files/util.bbs", "NEW LIST"], env=real_clock_env(),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: (writer.kill(), writer.wait(), writer.stdout.close(),
                                 writer.stderr.close()))
        support.read_until(writer.stdout, b"locking\n")
        time.sleep(0.5)
        self.assertIsNone(writer.poll(), "the node's locked rewrite did not wait")
        self.assertEqual(host.read("files/util.bbs"), big)

        os.kill(palvorn.pid, signal.SIGCONT)
        self.assertEqual(palvorn.wait(timeout=60), 0, palvorn.stderr.read())
        self.assertIn(b"\r\n\r\n" + big + b"\r\nTotal files in this area: 1000000\r\n",
                      host.read("MASTER.LST"))
        said, errors = writer.communicate(timeout=60)
        self.assertEqual(writer.returncode, 0, errors)
        self.assertGreater(int(re.fullmatch(rb"refused (\d+)\nwritten\n", said).group(1)), 0)
        self.assertEqual(host.read("files/util.bbs"), b"NEW LIST")
        self.assertEqual(node.lock(fid, 0, WHOLE_LIST), STATUS_SUCCESS)

    def test_a_node_s_deny_mode_does_not_keep_palvorn_out(self):
        # A node opens the list and FAREA.DAT denying everyone else. Samba
        # keeps that to its own clients (another node's open is refused with
        # a sharing violation); Linux has no deny modes, so palvorn, a Linux
        # process, opens both files and lists the area as if nothing held it.
        host = self.host()
        holder = self.node()
        for name in ("files/util.bbs", "data/FAREA.DAT"):
            holder.open(name, deny="all")
            with self.assertRaises(SessionError) as refused:
                self.node().open(name)
            self.assertEqual(refused.exception.get_error_code(), STATUS_SHARING_VIOLATION)
        result = support.run(host.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"\r\n\r\n" + UTIL + b"\r\nTotal files in this area: 2\r\n",
                      host.read("MASTER.LST"))


if __name__ == "__main__":
    unittest.main()

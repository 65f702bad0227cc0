"""palvorn beside a foreign host: the Win32 test host under Wine, whose
LockFileEx locks Wine places on the Linux file as POSIX locks. They meet
palvorn's open-file-description locks in both directions: the host's lock
makes palvorn wait, and palvorn's lock refuses the host's."""

import os
import signal
import subprocess
import time
import unittest

import support
import wine_host

BULLET = "\u25a0"
UTIL = b"EDITOR.ZIP     52000  Small full-screen text editor\r\nSORTIT.ZIP    148213  Sorts\r\n"
PREVIOUS = b"the list of the run before\r\n"
WHOLE_LIST = "999999999"


@unittest.skipIf(wine_host.missing(), wine_host.missing())
class InteropTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.wine = wine_host.WineSession()

    @classmethod
    def tearDownClass(cls):
        cls.wine.close()

    def host(self, areas=(1, 2), lists=(("util.bbs", UTIL),)):
        """Area 1 "Empty" without a list, area 2 "Utilities" with FILES\\UTIL.BBS."""
        host = support.Host(self)
        host.config(areas=areas)
        host.farea([(b"Empty", b"", 0), (b"Utilities", b"FILES\\UTIL.BBS", 0)])
        for name, data in lists:
            host.write("files/" + name, data)
        return host

    def start_host(self, *args):
        """The host running one command; returns once it says it holds."""
        process = self.wine.start(*args)
        self.addCleanup(lambda: (process.kill(), process.wait(), process.stdout.close()))
        support.read_until(process.stdout, b"locked\r\n", timeout=60)
        return process

    def refuses_unlocked_writes(self):
        """Whether a write that takes no lock is refused inside a region that
        another process holds locked, as Windows refuses it."""
        probe = self.host(lists=(("probe", b"0123456789"),)).path("files/probe")
        self.start_host("lock", wine_host.dos_path(probe), "0", "10", "30")
        code, said = self.wine.run("poke", wine_host.dos_path(probe), "X")
        return said == "write error 33"

    def test_a_record_the_host_changes_under_its_lock_is_listed_as_changed(self):
        # The host locks record 2, waits three seconds, renames the area and
        # only then unlocks: palvorn waits through its retries (real clock)
        # and lists the name the record has after the change.
        host = self.host()
        farea = wine_host.dos_path(host.path("data/FAREA.DAT"))
        renamer = self.start_host("rename", farea, "2", "Renamed under lock", "3")
        started = time.monotonic()
        result = support.run(host.dir)
        waited = time.monotonic() - started
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(renamer.stdout.read(), b"renamed\r\n")
        self.assertGreater(waited, 2.0)
        self.assertIn("Now processing file area [2]: Renamed under lock\n",
                      result.stderr.decode("utf-8"))
        listing = host.read("MASTER.LST")
        self.assertIn(b"\xba Renamed under lock \xba\r\n", listing)
        self.assertNotIn(b"Utilities", listing)
        self.assertIn(UTIL + b"\r\nTotal files in this area: 2\r\n", listing)

    @support.skip_unless_faketime()
    def test_a_list_the_host_keeps_locked_ends_with_a_share_error(self):
        # The host holds the whole list's lock, as for a rewrite, for longer
        # than palvorn waits. palvorn's waits are sped up 120 times; strace,
        # where it can trace, counts its refused attempts.
        host = self.host()
        host.write("MASTER.LST", PREVIOUS)
        self.start_host("lock", wine_host.dos_path(host.path("files/util.bbs")), "0",
                        WHOLE_LIST, "60")
        result, refused = support.run_counting_refused_locks(host.dir)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertTrue(result.stderr.decode("utf-8").endswith(
            "Now processing file area [2]: Utilities\n"
            + BULLET + " Read error: FILES\\UTIL.BBS (Share error)\n"), result.stderr)
        self.assertEqual(host.read("MASTER.LST"), PREVIOUS)
        self.assertEqual(sorted(os.listdir(host.dir)),
                         sorted(["data", "PALVORN.CFG", "MASTER.LST", "files"]))
        if refused is not None:
            self.assertEqual(refused, 60)

    def test_a_list_palvorn_is_copying_keeps_the_host_out(self):
        # palvorn is stopped in the middle of a 40 MB list. The host's locked
        # write is refused with a lock violation and the list stays as it
        # was; palvorn, continued, copies that list whole; then the host's
        # write goes through.
        block = b"".join(b"F%07d.ZIP %7d  entry of the big list\r\n" % (i, i) for i in range(1000))
        big = block * 1000
        host = self.host(areas=(2,), lists=(("util.bbs", big),))
        path = os.path.realpath(host.path("files/util.bbs"))
        env = dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb")
        palvorn = subprocess.Popen([support.PALVORN], cwd=host.dir, env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(lambda: (palvorn.kill(), palvorn.wait(), palvorn.stderr.close()))
        position = support.stop_while_reading(palvorn, path)
        self.assertLess(position, len(big), "palvorn had read the list when it stopped")

        list_name = wine_host.dos_path(path)
        self.assertEqual(self.wine.run("write", list_name, "NEW LIST"), (4, "lock error 33"))
        self.assertEqual(host.read("files/util.bbs"), big)
        with self.subTest("a write without a lock"):
            if not self.refuses_unlocked_writes():
                self.skipTest("this Wine lets a write that takes no lock into a region "
                              "another process holds locked")
            self.assertEqual(self.wine.run("poke", list_name, "POKED"), (4, "write error 33"))
            self.assertEqual(host.read("files/util.bbs"), big)

        os.kill(palvorn.pid, signal.SIGCONT)
        self.assertEqual(palvorn.wait(timeout=60), 0, palvorn.stderr.read())
        listing = host.read("MASTER.LST")
        self.assertIn(b"\r\n\r\n" + big + b"\r\nTotal files in this area: 1000000\r\n", listing)
        self.assertEqual(self.wine.run("write", list_name, "NEW LIST"), (0, "written"))
        self.assertEqual(host.read("files/util.bbs"), b"NEW LIST")


if __name__ == "__main__":
    unittest.main()

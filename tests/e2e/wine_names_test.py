"""Wine's short names read by the Linux build: a host's records hold the
names a DOS or Windows program under Wine saw (dir /x), and palvorn lists
the file Wine itself opens by each (type), for the issue's names and a few
hundred generated ones; where Wine gives two files one name, it says so."""

import os
import shutil
import subprocess
import tempfile
import unittest

import support
from short_name_tables import (COLLIDING, ISSUE_NAMES, dir_short_names, generated_names, meant,
                               mismatches, read_opened, write_lists)
from wine_host import dos_path, remove_server_directory

WINE = shutil.which("wine")
WINESERVER = shutil.which("wineserver")


class WinePrefix:
    """A scratch Wine prefix for cmd's commands; close() ends its server."""

    def __init__(self):
        self.prefix = tempfile.mkdtemp(prefix="palvorn-wine-")
        self.env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "FAKETIME")}
        self.env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all")

    def cmd(self, *args, timeout=300):
        done = subprocess.run([WINE, "cmd", "/c", *args], env=self.env, capture_output=True,
                              timeout=timeout)
        return done.stdout.decode("cp1252", "replace")

    def close(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, capture_output=True, timeout=60)
        remove_server_directory(self.prefix)
        shutil.rmtree(self.prefix, True)


def opened_by_wine(wine, host, shorts):
    """{short name: the line Wine's type read by it}, one batch file."""
    lines = ["@echo off", "cd /d " + dos_path(host.dir)]
    for n, short in enumerate(shorts):
        lines += ["echo ::%d>> OPENED.TXT" % n, "type FILES\\%s >> OPENED.TXT" % short]
    host.write("JUDGE.BAT", "\r\n".join(lines).encode("ascii") + b"\r\n")
    wine.cmd(dos_path(host.path("JUDGE.BAT")))
    return read_opened(host.read("OPENED.TXT"), shorts)


@unittest.skipUnless(WINE and WINESERVER, "wine is not installed")
class WineShortNames(unittest.TestCase):
    def test_every_short_name_wine_shows_lists_the_file_wine_opens(self):
        host = support.Host(self)
        names = sorted(set(ISSUE_NAMES + COLLIDING + generated_names(seed=8)))
        write_lists(host, names)
        wine = WinePrefix()
        self.addCleanup(wine.close)
        shown = dir_short_names(wine.cmd("dir", "/a", "/x", dos_path(host.path("FILES"))))
        self.assertEqual(shown["LongListOne.bbs"], "LONG~ZHW.BBS")
        self.assertGreater(len(shown), 250)
        table = meant(opened_by_wine(wine, host, sorted(set(shown.values()))), shown.values())
        self.assertGreater(len(table), 250)
        self.assertIn(("UPLO~RXS.BBS", None), table)  # Wine's own collision
        self.assertEqual(mismatches(self, host, table), [])


if __name__ == "__main__":
    unittest.main()

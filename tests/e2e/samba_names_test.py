"""Samba's short names read by the Linux build, under both of its mangling
methods: a host's records hold the names a DOS node saw (an SMB1 core
search, as a DOS redirector makes it), and palvorn, run on the share's
directory, lists the file Samba itself opens by each, for the issue's
names and a few hundred generated ones; where Samba gives two files one
name (its own collisions), it says so. One smbd per method."""

import unittest

import smb_server
import support
from short_name_tables import (COLLIDING, ISSUE_NAMES, generated_names, meant, mismatches,
                               write_lists)

MISSING = smb_server.missing()
if not MISSING:
    import smb_node


@unittest.skipIf(MISSING, MISSING)
class SambaShortNames(unittest.TestCase):
    def judged(self, method, seed, known, colliding):
        """The table of a host in a share whose smbd mangles by method: its
        short names, the file Samba opens by each; known: one name Samba is
        known to show; colliding: one it gives two files."""
        host = support.Host(self)
        names = sorted(set(ISSUE_NAMES + COLLIDING + generated_names(seed)))
        write_lists(host, names)
        settings = "  mangling method = %s\n  server min protocol = NT1\n" % method
        server = smb_server.SambaServer(host.dir, settings=settings)
        self.addCleanup(server.close)
        shown = [name for name in smb_node.dos_names(server.port, "FILES") if "~" in name]
        self.assertIn(known, shown)
        node = smb_node.Node(server.port)
        self.addCleanup(node.close)
        opened = {}
        for name in set(shown):
            data = node.read_whole("FILES\\" + name)
            if data is not None:
                opened[name] = data.rstrip(b"\r\n")
        table = meant(opened, shown)
        self.assertGreater(len(table), 200)
        self.assertIn((colliding, None), table)
        return host, table

    def test_hash2_names_list_the_file_samba_opens(self):
        host, table = self.judged("hash2", 21, "LEIJRW~5.BBS", "UF66K9~9.BBS")
        self.assertEqual(mismatches(self, host, table), [])

    def test_hash_names_list_the_file_samba_opens(self):
        host, table = self.judged("hash", 22, "NEWFI~28.BBS", "UPLOA~W-.BBS")
        self.assertEqual(mismatches(self, host, table), [])


if __name__ == "__main__":
    unittest.main()

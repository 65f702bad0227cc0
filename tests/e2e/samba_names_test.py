"""Samba's short names read by the Linux build, under both of its mangling
methods: a host's records hold the names a node saw, and palvorn, run on
the share's directory, lists the file Samba itself opens by each, for the
issue's names and a few hundred generated ones; where Samba gives two
files one name (its own collisions), it says so. One smbd per method; it
shows its short names to nodes (mangled names = yes) as it shows a DOS
client's core requests their names."""

import unittest

import smb_server
import support
from short_name_tables import COLLIDING, ISSUE_NAMES, generated_names, meant, mismatches, write_lists

MISSING = smb_server.missing()
if not MISSING:
    import smb_node


@unittest.skipIf(MISSING, MISSING)
class SambaShortNames(unittest.TestCase):
    def judged(self, method, seed, known, colliding):
        """The table of a host in a share whose smbd mangles by method: its
        short names, the file Samba opens by each; known: one name Samba is
        known to give a long name; colliding: one it gives two."""
        host = support.Host(self)
        names = sorted(set(ISSUE_NAMES + COLLIDING + generated_names(seed)))
        write_lists(host, names)
        settings = "  mangling method = %s\n  mangled names = yes\n" % method
        server = smb_server.SambaServer(host.dir, settings=settings)
        self.addCleanup(server.close)
        node = smb_node.Node(server.port)
        self.addCleanup(node.close)
        shown = node.short_names("FILES")
        long_name, short = known
        self.assertEqual(shown[long_name], short)
        opened = {}
        for name in set(shown.values()):
            data = node.read_whole("FILES\\" + name)
            if data is not None:
                opened[name] = data.rstrip(b"\r\n")
        table = meant(opened, shown)
        self.assertGreater(len(table), 200)
        self.assertIn((colliding, None), table)
        return host, table

    def test_hash2_names_list_the_file_samba_opens(self):
        host, table = self.judged("hash2", 21, ("LongListOne.bbs", "LEIJRW~5.BBS"), "UF66K9~9.BBS")
        self.assertEqual(mismatches(self, host, table), [])

    def test_hash_names_list_the_file_samba_opens(self):
        host, table = self.judged("hash", 22, ("[new] files.bbs", "NEWFI~28.BBS"), "UPLOA~W-.BBS")
        self.assertEqual(mismatches(self, host, table), [])


if __name__ == "__main__":
    unittest.main()

"""End-to-end runs of palvorn for the list's heading and summary under a
fixed clock, and for configurations that end the run or that use LF line
ends. Run: PALVORN=build/palvorn /usr/bin/python3 -m unittest tests/e2e/layout_test.py
"""

import os
import unittest

import support


def cp437(text):
    """Lines drawn with box characters as the list's bytes: code page 437, CR LF."""
    return text.encode("cp437").replace(b"\n", b"\r\n")


HEADING = cp437("""\
════════════════════════════════════════════════════════════════════════════════
                              Master file list for
                               The Harbour Lights
                   List made: Tuesday, March 9, 1993 at 4:05pm
""")

EMPTY_SUMMARY = cp437("""\
════════════════════════════════════════════════════════════════════════════════
                             Number of file areas: 0
                         Number of CD-ROM file areas: 0
                       Overall number of files in list: 0
                           Overall bytes available: 0
════════════════════════════════════════════════════════════════════════════════
""")


def leftovers(host):
    """Files in the host's directory other than the configuration and the list."""
    return sorted(set(os.listdir(host.dir)) - {"PALVORN.CFG", "MASTER.LST", "data"})


@support.skip_unless_faketime()
class HeadingAndSummary(unittest.TestCase):
    def test_configuration_without_areas_gives_heading_then_summary(self):
        host = support.Host(self)
        host.config(name=b"The Harbour Lights")
        result = support.run(host.dir, env=support.faketime_env())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(host.read("MASTER.LST"), HEADING + EMPTY_SUMMARY)
        self.assertEqual(leftovers(host), [])

    def test_lf_only_configuration_is_read_line_by_line(self):
        host = support.Host(self)
        host.write("PALVORN.CFG", b"  the harbour LIGHTS\n\nDATA\n\n1\n")
        host.farea([(b"New Uploads", b"missing.bbs", 0)])
        result = support.run(host.dir, env=support.faketime_env())
        self.assertEqual(result.returncode, 0, result.stderr)
        area = cp437("""\
════════════════════════════════════════════════════════════════════════════════
                                 ╔═════════════╗
                                 ║ New Uploads ║
                                 ╚═════════════╝

No files in this area!

Total files in this area: 0
Total bytes in this area: 0

""")
        summary = EMPTY_SUMMARY.replace(b"file areas: 0", b"file areas: 1", 1)
        self.assertEqual(host.read("MASTER.LST"), HEADING + area + summary)


class TooManyAreas(unittest.TestCase):
    def config_151(self, host):
        host.config(name=b"The Harbour Lights", areas=[1] * 150 + [b"  7  "])

    def test_151_area_lines_end_the_run_before_a_list_is_made(self):
        host = support.Host(self)
        self.config_151(host)
        result = support.run(host.dir)
        self.assertEqual(result.returncode, 1)
        self.assertIn("■ Too many file areas in PALVORN.CFG!\n", result.stderr.decode("utf-8"))
        self.assertEqual(result.stdout, b"")
        self.assertEqual(sorted(os.listdir(host.dir)), ["PALVORN.CFG"])

    def test_151_area_lines_keep_the_previous_list(self):
        host = support.Host(self)
        self.config_151(host)
        previous = b"the list of an earlier run\r\n" * 300
        host.write("MASTER.LST", previous)
        result = support.run(host.dir)
        self.assertEqual(result.returncode, 1)
        self.assertIn("■ Too many file areas in PALVORN.CFG!", result.stderr.decode("utf-8"))
        self.assertEqual(host.read("MASTER.LST"), previous)
        self.assertEqual(leftovers(host), [])


if __name__ == "__main__":
    unittest.main()

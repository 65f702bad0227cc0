"""Tests of tools/test_summary.py, the end of tools/test.sh: a small CTest
project of its own, run by the real ctest with --output-junit as
tools/test.sh runs it, holding a Python test file whose cases pass, skip
and fail, and a test that CTest itself skips; the summary of its results
names every skip with its reason and counts the cases."""

import os
import shutil
import subprocess
import tempfile
import textwrap
import unittest

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TOOL = os.path.join(REPO, "tools", "test_summary.py")
CTEST = shutil.which("ctest")
CMAKE = shutil.which("cmake")

CASES = textwrap.dedent('''\
    import unittest

    class Cases(unittest.TestCase):
        def test_passes(self):
            pass

        def test_passes_too(self):
            pass

        @unittest.skip("no real lists here")
        def test_skipped(self):
            pass

        def test_fails(self):
            self.fail("as it should")

        def test_with_subtests(self):
            for case in ("here", "there"):
                with self.subTest(case):
                    if case == "there":
                        self.skipTest("no Wine there")

    @unittest.skip("no Samba")
    class Server(unittest.TestCase):
        def test_one(self):
            pass
    ''')

PROJECT = textwrap.dedent('''\
    cmake_minimum_required(VERSION 3.25)
    project(summary NONE)
    enable_testing()
    add_test(NAME py.cases COMMAND python3 -m unittest -v cases)
    set_tests_properties(py.cases PROPERTIES WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
    add_test(NAME skipped.by_ctest COMMAND sh -c "echo 'needs root to mount'; exit 77")
    set_tests_properties(skipped.by_ctest PROPERTIES SKIP_RETURN_CODE 77)
    add_test(NAME plain.passes COMMAND true)
    ''')


@unittest.skipUnless(CTEST and CMAKE, "no cmake and ctest")
class Summary(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="palvorn-summary-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        for name, text in (("CMakeLists.txt", PROJECT), ("cases.py", CASES)):
            with open(os.path.join(self.dir, name), "w") as f:
                f.write(text)
        build = os.path.join(self.dir, "build")
        subprocess.run([CMAKE, "-S", self.dir, "-B", build], check=True, capture_output=True)
        subprocess.run([CTEST, "--output-junit", "results.xml", "--test-output-size-passed",
                        "4000000"], cwd=build, capture_output=True)
        self.results = os.path.join(build, "results.xml")

    def summary(self, *args):
        done = subprocess.run(["python3", TOOL, *args], capture_output=True, text=True)
        return done.returncode, done.stdout.splitlines()

    def test_every_skip_with_its_reason_and_one_line_over_the_suites(self):
        code, lines = self.summary("Linux=" + self.results,
                                   "--not-run", "Windows 32-bit=no 32-bit MinGW-w64")
        self.assertEqual(code, 1)  # a case failed
        self.assertEqual(lines[0], "Skipped:")
        self.assertIn("  Linux cases.Cases.test_skipped: no real lists here", lines)
        self.assertIn("  Linux cases.Server.test_one: no Samba", lines)
        self.assertIn("  Linux cases.Cases.test_with_subtests [there]: no Wine there", lines)
        self.assertIn("  Linux skipped.by_ctest: needs root to mount", lines)
        self.assertIn("Failed: Linux py.cases", lines)
        self.assertIn("Not run: Windows 32-bit: no 32-bit MinGW-w64", lines)
        # 2 Python cases and plain.passes passed; test_fails failed; the
        # case whose subtest skipped counts as a skip.
        self.assertEqual(lines[-1], "All suites: 3 passed, 1 failed, 4 skipped "
                         "(Linux 3 passed, 1 failed, 4 skipped; Windows 32-bit not run); "
                         "skipped: Linux cases.Cases.test_skipped, "
                         "Linux cases.Cases.test_with_subtests [there], Linux cases.Server.test_one, "
                         "Linux skipped.by_ctest")

    def test_missing_results_fail_the_summary(self):
        code, lines = self.summary("Linux=" + self.results,
                                   "Windows 64-bit=" + os.path.join(self.dir, "none.xml"))
        self.assertEqual(code, 1)
        self.assertTrue(any(line.startswith("Not run: Windows 64-bit: no results") for line in lines),
                        lines)


if __name__ == "__main__":
    unittest.main()

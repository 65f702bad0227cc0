#!/usr/bin/env python3
"""The end of tools/test.sh: what every suite's run of CTest came to, from
the JUnit file each wrote (ctest --output-junit), counted by test case: a
GoogleTest case is one CTest test, an end-to-end test file is one CTest
test holding many Python test cases. Every skipped case is listed with
its reason, then one line sums up every suite.

    test_summary.py NAME=results.xml ... [--not-run NAME=why ...]

NAME is the suite as the summary names it ("Linux", "Windows 64-bit");
--not-run names a suite that was not run, and why (its tools are not
installed). The exit code is 1 when a case failed or a suite's results
are missing or unreadable; else 0."""

import re
import sys
import xml.etree.ElementTree as ElementTree

# unittest -v: "test_x (module.Class.test_x) ... skipped 'why'"; the test's
# docstring, when it has one, stands on a line between the two; a subtest
# skipped is "  test_x (module.Class.test_x) [its label] ... skipped 'why'".
PYTHON_SKIP = re.compile(
    r"^ *(\w+) \(([\w.]+)\)( \[.*?\])?(?:\n.*)?? \.\.\. skipped '(.*)'$", re.M)
PYTHON_RAN = re.compile(r"^Ran (\d+) tests? in ", re.M)
PYTHON_END = re.compile(r"^(OK|FAILED)(?: \((.*)\))?$", re.M)
# GoogleTest: "file.cpp:411: Skipped\nwhy\n[  SKIPPED ] Suite.Case".
# Under Wine the lines end in CR LF.
GTEST_SKIP = re.compile(r": Skipped\r?\n(.*?)\r?\n\[  SKIPPED \]", re.S)


class Suite:
    def __init__(self, name):
        self.name = name
        self.passed = self.failed = 0
        self.skipped = []  # (case, reason)
        self.failures = []


def python_counts(output):
    """(ran, failed, skipped) of a unittest run's output, or None when the
    output is not one."""
    ran = PYTHON_RAN.search(output)
    end = PYTHON_END.search(output)
    if not ran or not end:
        return None
    counts = dict(part.split("=") for part in (end.group(2) or "").split(", ") if "=" in part)
    failed = int(counts.get("failures", 0)) + int(counts.get("errors", 0))
    failed += int(counts.get("unexpected successes", 0))
    return int(ran.group(1)), failed, int(counts.get("skipped", 0))


def read_case(suite, case):
    name = case.get("name")
    status = case.get("status")
    output = case.findtext("system-out") or ""
    if status == "disabled":
        suite.skipped.append((name, "disabled"))
        return
    if status == "notrun" or case.find("skipped") is not None:
        reasons = [r.strip() for r in GTEST_SKIP.findall(output)]
        suite.skipped.append((name, "; ".join(reasons) or output.strip()[-200:] or "skipped"))
        return
    counts = python_counts(output)
    if counts is None:
        if status == "fail":
            suite.failed += 1
            suite.failures.append(name)
        else:
            suite.passed += 1
        return
    ran, failed, skipped = counts
    found = PYTHON_SKIP.findall(output)
    for _, where, label, reason in found:
        suite.skipped.append((where + label, reason))
    for _ in range(skipped - len(found)):  # a skipped class: no line per case
        suite.skipped.append((name, "skipped without a reason shown"))
    suite.passed += ran - failed - skipped
    suite.failed += failed
    if failed or status == "fail":
        suite.failures.append(name)
        if not failed:  # the file failed outside its cases (an import, a crash)
            suite.failed += 1


def read_suite(name, path):
    suite = Suite(name)
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        read_case(suite, case)
    return suite


def main(args):
    suites, missing, not_run = [], [], []
    while args:
        arg = args.pop(0)
        if arg == "--not-run":
            not_run.append(tuple(args.pop(0).split("=", 1)))
            continue
        name, path = arg.split("=", 1)
        try:
            suites.append(read_suite(name, path))
        except (OSError, ElementTree.ParseError) as e:
            missing.append((name, "no results (%s)" % e))
    skipped = [(s.name, case, why) for s in suites for case, why in s.skipped]
    if skipped:
        print("Skipped:")
        for name, case, why in skipped:
            print("  %s %s: %s" % (name, case, why))
    for s in suites:
        for case in s.failures:
            print("Failed: %s %s" % (s.name, case))
    for name, why in missing + not_run:
        print("Not run: %s: %s" % (name, why))
    parts = ["%s %d passed, %d failed, %d skipped" % (s.name, s.passed, s.failed, len(s.skipped))
             for s in suites]
    parts += ["%s not run" % name for name, _ in missing + not_run]
    total = (sum(s.passed for s in suites), sum(s.failed for s in suites), len(skipped))
    line = "All suites: %d passed, %d failed, %d skipped (%s)" % (total + ("; ".join(parts),))
    if skipped:
        line += "; skipped: " + ", ".join("%s %s" % (n, c) for n, c, _ in skipped)
    print(line)
    return 1 if total[1] or missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

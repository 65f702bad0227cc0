"""Why a run was refused, as the console says it below the refusal: the
reasons of a list that cannot be made, one table of cases for both builds
(driver_test for Linux, windows_test for palvorn.exe under Wine), and the
lines below a FAREA.DAT that is missing or holds no record of an area."""

import os
import subprocess

BULLET = "\u25a0"
REWRITE = BULLET + " Error in attempting re-write of file: "
ACCESS_DENIED = BULLET + " Access denied (DOS error 5): read-only, a directory, or no right to write"
PATH_NOT_FOUND = BULLET + " Path not found (DOS error 3): a directory on the way is missing"
READ_ONLY_DISK = BULLET + " Read-only disk (DOS error 150): write-protected or mounted read-only"
NAME_REFUSED = BULLET + " A name DOS refuses"
NO_FAREA = BULLET + " Unable to open file: FAREA.DAT!!"
BAD_AREA = BULLET + " Bad file area # in PALVORN.CFG!"


def farea_missing(directory):
    """The console's last lines when FAREA.DAT is not in directory, as line
    3 of PALVORN.CFG gives it (a backslash added)."""
    return [NO_FAREA, BULLET + " Looked for it in: %s (line 3 of PALVORN.CFG)" % directory]


def past_the_end(area, size):
    """The console's last lines for an area whose record lies past the end
    of a FAREA.DAT of size bytes."""
    records, rest = divmod(size, 1280)
    holds = "%d record%s" % (records, "" if records == 1 else "s")
    if rest:
        holds += " and %d byte%s" % (rest, "" if rest == 1 else "s")
    return [BAD_AREA, BULLET + " Area %d lies past the end of FAREA.DAT, which holds %s"
            % (area, holds)]


def last_lines(stderr, count=2):
    return stderr.decode("utf-8").rstrip("\n").split("\n")[-count:]


def assert_rewrite_refused(test, stderr, name, reason=None):
    """The console ends with the re-write message for name and, below it,
    a reason: the one given, or any."""
    message, why = last_lines(stderr)
    test.assertEqual(message, REWRITE + name, stderr)
    if reason is None:
        test.assertTrue(why.startswith(BULLET + " ") and why != message, stderr)
    else:
        test.assertEqual(why, reason, stderr)


# ---- The cases: what stands where the list is to go ------------------------------

def _directory(test, host):
    os.mkdir(host.path("OUT.LST"))


def _read_only_file(test, host):
    host.write("OUT.LST", b"old list\r\n")
    os.chmod(host.path("OUT.LST"), 0o444)


def _unwritable_directory(test, host):
    """The host's directory without write bits for its owner: root is run
    as another user (a directory mode 755, another's) to meet the same."""
    if os.geteuid() != 0:
        os.chmod(host.dir, 0o555)
        test.addCleanup(os.chmod, host.dir, 0o755)


def _read_only_mount(test, host):
    """The host's directory mounted read-only over itself (root only), for
    the rest of the test."""
    if os.geteuid() != 0:
        test.skipTest("a read-only mount needs root")
    for command in (["mount", "--bind", host.dir, host.dir],
                    ["mount", "-o", "remount,bind,ro", host.dir]):
        done = subprocess.run(command, capture_output=True)
        if done.returncode != 0:
            subprocess.run(["umount", host.dir], capture_output=True)
            test.skipTest("cannot mount read-only: %r" % done.stderr)
    test.addCleanup(subprocess.run, ["umount", host.dir], check=True)


# label, setup(test, host), argument, the name the message shows, the
# reason on Linux, the reason on Windows under Wine (None: not a case
# there), and for a run by a user other than root the mode of the host's
# directory (None: any user).
CASES = [
    ("a directory of the name", _directory, "out.lst", "OUT.LST", ACCESS_DENIED, ACCESS_DENIED,
     None),
    ("a read-only file", _read_only_file, "out.lst", "OUT.LST", ACCESS_DENIED, ACCESS_DENIED,
     None),
    ("the configuration itself", None, "palvorn.cfg", "PALVORN.CFG", ACCESS_DENIED, ACCESS_DENIED,
     None),
    # Root may write any directory, and Wine runs as root here.
    ("a directory that may not be written", _unwritable_directory, "out.lst", "OUT.LST",
     ACCESS_DENIED, None, 0o755),
    # Wine takes a read-only file system for access denied; Windows itself
    # says write-protected (19), as Linux's build does (150).
    ("a read-only mount", _read_only_mount, "out.lst", "OUT.LST", READ_ONLY_DISK, ACCESS_DENIED,
     None),
    ("a missing directory", None, "OUT\\ALL.LST", "OUT\\ALL.LST", PATH_NOT_FOUND, PATH_NOT_FOUND,
     None),
    ("a name DOS refuses", None, "X?.LST", "X?.LST", NAME_REFUSED, NAME_REFUSED, None),
    ("a name that ends in a backslash", None, "X.LST\\", "X.LST\\", NAME_REFUSED, NAME_REFUSED,
     None),
]

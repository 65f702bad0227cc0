"""Installation and packaging: cmake --install under a scratch prefix, the
Debian package from cpack (its contents, its control fields, lintian's
verdict, a dpkg install and removal in a scratch root), and the manual
page's lint."""

import glob
import gzip
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

from support import PALVORN, SOURCE, Host, crlf

BUILD = os.path.dirname(os.path.abspath(PALVORN))
MANUAL = os.path.join(SOURCE, "palvorn.1")
LICENSE = os.path.join(SOURCE, "LICENSE")
PROGRAM = "bin/palvorn"
MANUAL_PAGE = "share/man/man1/palvorn.1.gz"
COPYRIGHT = "share/doc/palvorn/copyright"
CHANGELOG = "share/doc/palvorn/changelog.gz"
DOCUMENTS = (MANUAL_PAGE, COPYRIGHT, CHANGELOG)
# The template units, in the prefix's systemd unit directory.
SERVICE = "lib/systemd/system/palvorn@.service"
UNITS = (SERVICE, "lib/systemd/system/palvorn@.timer")
# What lintian may be told to overlook: the package's mail address, which
# names no person.
OVERRIDDEN = {"bogus-mail-host", "bogus-mail-host-in-debian-changelog"}
# dpkg looks for its helper programs on PATH; a non-root PATH may lack sbin.
TOOL_PATH = os.environ.get("PATH", "/usr/bin:/bin") + ":/usr/sbin:/sbin"


def scratch(test):
    path = tempfile.mkdtemp(prefix="palvorn-install-")
    test.addCleanup(shutil.rmtree, path, True)
    return path


def tool(*args, cwd=None, tmpdir=None):
    """Runs a build or packaging tool; returns the CompletedProcess. With
    tmpdir, the tool's temporary files go there (lintian leaves some)."""
    env = dict(os.environ, PATH=TOOL_PATH, LC_ALL="C.UTF-8")
    if tmpdir:
        env["TMPDIR"] = tmpdir
    return subprocess.run(list(args), cwd=cwd, env=env, capture_output=True, text=True,
                          timeout=120)


def assert_ran(test, result):
    test.assertEqual(result.returncode, 0,
                     f"{' '.join(result.args)}\n{result.stdout}\n{result.stderr}")


def run_on_tiny_host(test, program):
    """Runs the given palvorn on a one-area host; checks the list it made."""
    host = Host(test)
    host.config(name=b"tiny host", areas=[1])
    host.farea([(b"Utilities", b"FILES\\UTIL.BBS", 0)])
    host.write("files/util.bbs", crlf(b"A.ZIP  1234  an archive", b"  of things"))
    env = dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb")
    result = subprocess.run([program], cwd=host.dir, env=env, capture_output=True,
                            timeout=60)
    test.assertEqual(result.returncode, 0, result.stderr)
    listing = host.read("MASTER.LST")
    test.assertIn(b"A.ZIP  1234  an archive\r\n  of things\r\n", listing)
    test.assertIn(b"Total bytes in this area: 1,234\r\n", listing)


def assert_gzip_n(test, path, source):
    """path is source gzipped with -n: no file name, no time stamp."""
    with open(path, "rb") as f:
        head = f.read(10)
    test.assertEqual(head[:3], b"\x1f\x8b\x08", path)
    test.assertEqual((head[3] & 0x08, head[4:8]), (0, b"\0\0\0\0"), path)  # FNAME, MTIME
    with gzip.open(path) as unpacked, open(source, "rb") as original:
        test.assertEqual(unpacked.read(), original.read(), path)


def dep5_licence(text, name):
    """The text of the stand-alone License paragraph called name in a
    machine-readable copyright file, its lines unfolded."""
    for paragraph in text.rstrip("\n").split("\n\n"):
        first, _, rest = paragraph.partition("\n")
        if first == "License: " + name:
            return "\n".join("" if line == " ." else line[1:] for line in rest.split("\n"))
    raise AssertionError(f"no License: {name} paragraph in\n{text}")


def licence_grant():
    """LICENSE from its grant of permission on: what the copyright file holds."""
    with open(LICENSE, encoding="ascii") as f:
        text = f.read()
    return text[text.index("Permission is hereby granted"):].strip()


def assert_installed_documents(test, root):
    """The manual page, the copyright file and the changelog under root
    (a prefix or a package's usr): man reads the page, the copyright file
    grants the licence of LICENSE, the changelog's newest entry is the
    package's version."""
    page = os.path.join(root, MANUAL_PAGE)
    assert_gzip_n(test, page, MANUAL)
    if shutil.which("man"):
        shown = tool("man", "-l", page)
        assert_ran(test, shown)
        test.assertRegex(shown.stdout[:300], r"\nNAME\n +palvorn +- +compile ")
    with open(os.path.join(root, COPYRIGHT), encoding="utf-8") as f:
        copyright_text = f.read()
    test.assertTrue(copyright_text.startswith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
    test.assertIn("\nFiles: *\nCopyright: 2026 the palvorn developers\nLicense: Expat\n",
                  copyright_text)
    test.assertEqual(dep5_licence(copyright_text, "Expat"), licence_grant())
    with gzip.open(os.path.join(root, CHANGELOG), "rt", encoding="utf-8") as f:
        changelog = f.read()
    test.assertRegex(changelog, r"^palvorn \(\d+\.\d+\) unstable; urgency=medium\n")
    return changelog


def assert_service_runs(test, root, program):
    """The installed template service starts the installed program."""
    with open(os.path.join(root, SERVICE), encoding="utf-8") as f:
        test.assertIn("\nExecStart=%s\n" % program, f.read())


def build_package(out):
    """cpack -G DEB in the build directory, its output in out; returns the
    path of the one .deb it made."""
    made = tool("cpack", "-G", "DEB", "-B", out, cwd=BUILD)
    if made.returncode != 0:
        raise AssertionError(f"cpack failed\n{made.stdout}\n{made.stderr}")
    debs = glob.glob(os.path.join(out, "*.deb"))
    if len(debs) != 1:
        raise AssertionError(f"cpack made {debs}")
    return debs[0]


def empty_dpkg_root(test):
    """A scratch root with an empty dpkg database."""
    root = scratch(test)
    admin = os.path.join(root, "var", "lib", "dpkg")
    for sub in ("info", "updates", "triggers"):
        os.makedirs(os.path.join(admin, sub))
    open(os.path.join(admin, "status"), "w").close()
    return root


class CmakeInstall(unittest.TestCase):
    def test_installs_program_and_manual_page_under_any_prefix(self):
        prefix = os.path.join(scratch(self), "some", "prefix")
        assert_ran(self, tool("cmake", "--install", BUILD, "--prefix", prefix))
        program = os.path.join(prefix, PROGRAM)
        self.assertTrue(os.access(program, os.X_OK), program)
        assert_installed_documents(self, prefix)
        assert_service_runs(self, prefix, program)
        run_on_tiny_host(self, program)


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if shutil.which("cpack") is None or shutil.which("dpkg-deb") is None:
            raise unittest.SkipTest("cpack or dpkg-deb is not installed")
        out = tempfile.mkdtemp(prefix="palvorn-package-")
        cls.addClassCleanup(shutil.rmtree, out, True)
        cls.deb = build_package(out)

    def test_lists_both_files_and_declares_itself(self):
        listing = tool("dpkg", "-c", self.deb)
        assert_ran(self, listing)
        names = {line.split()[-1] for line in listing.stdout.splitlines()}
        for name in (PROGRAM,) + DOCUMENTS + UNITS + ("share/lintian/overrides/palvorn",):
            self.assertIn("./usr/" + name, names)
        fields = tool("dpkg-deb", "-f", self.deb, "Package", "Section", "Depends")
        assert_ran(self, fields)
        self.assertIn("Package: palvorn\n", fields.stdout)
        self.assertIn("Section: utils\n", fields.stdout)
        self.assertRegex(fields.stdout, r"Depends: .*\blibc6\b")
        self.assertRegex(fields.stdout, r"Depends: .*\blibstdc\+\+6\b")

    def test_lintian_finds_no_error_and_no_warning(self):
        if shutil.which("lintian") is None:
            self.skipTest("lintian is not installed")
        tmpdir = scratch(self)
        checked = tool("lintian", self.deb, tmpdir=tmpdir)
        print(checked.stdout, end="")
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertEqual(re.findall(r"(?m)^[EW]: .*", checked.stdout), [])
        # Without the package's overrides lintian does find the mail address,
        # and nothing else that matters.
        unheeded = tool("lintian", "--no-override", self.deb, tmpdir=tmpdir)
        tags = set(re.findall(r"(?m)^[EW]: palvorn: (\S+)", unheeded.stdout))
        self.assertEqual(tags, OVERRIDDEN, unheeded.stdout)

    def test_unpacked_program_runs(self):
        root = scratch(self)
        assert_ran(self, tool("dpkg", "-x", self.deb, root))
        run_on_tiny_host(self, os.path.join(root, "usr", PROGRAM))

    def test_installs_and_removes_cleanly_in_a_scratch_root(self):
        root = empty_dpkg_root(self)
        dpkg = ("dpkg", "--root=" + root, "--force-not-root", "--log=/dev/null")
        # The scratch database knows no libc6, and a slimmed image's dpkg
        # configuration may exclude manual pages; the package's own files
        # are what is under test.
        install = ("--force-depends", "--path-include=/*", "-i", self.deb)
        assert_ran(self, tool(*dpkg, *install))
        files = tool(*dpkg, "-L", "palvorn")
        assert_ran(self, files)
        for name in (PROGRAM,) + DOCUMENTS + UNITS:
            self.assertIn("/usr/" + name, files.stdout.splitlines())
            self.assertTrue(os.path.isfile(os.path.join(root, "usr", name)), name)
        changelog = assert_installed_documents(self, os.path.join(root, "usr"))
        assert_service_runs(self, os.path.join(root, "usr"), "/usr/" + PROGRAM)
        # Enabled by no one: nothing links the timer in, no script runs.
        self.assertFalse(os.path.exists(os.path.join(root, "etc")))
        info = os.listdir(os.path.join(root, "var", "lib", "dpkg", "info"))
        self.assertEqual(sorted(n for n in info if n.startswith("palvorn.")),
                         ["palvorn.list", "palvorn.md5sums"])
        version = tool("dpkg-deb", "-f", self.deb, "Version")
        assert_ran(self, version)
        self.assertTrue(changelog.startswith("palvorn (%s) " % version.stdout.strip()))
        run_on_tiny_host(self, os.path.join(root, "usr", PROGRAM))
        assert_ran(self, tool(*dpkg, "-r", "palvorn"))
        self.assertFalse(os.path.exists(os.path.join(root, "usr")),
                         [p for p, _, _ in os.walk(os.path.join(root, "usr"))])


class ManualPage(unittest.TestCase):
    def setUp(self):
        with open(MANUAL, encoding="ascii") as f:
            self.text = f.read()

    def test_lints_clean(self):
        checked = False
        if shutil.which("mandoc"):
            lint = tool("mandoc", "-T", "lint", MANUAL)
            self.assertEqual((lint.returncode, lint.stdout + lint.stderr), (0, ""))
            checked = True
        if shutil.which("groff"):
            lint = tool("groff", "-ww", "-z", "-man", MANUAL)
            self.assertEqual((lint.returncode, lint.stdout + lint.stderr), (0, ""))
            checked = True
        if not checked:
            self.skipTest("neither mandoc nor groff is installed")

    def test_renders_with_man(self):
        if shutil.which("man") is None:
            self.skipTest("man is not installed")
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
        shown = subprocess.run(["man", "--warnings=w", "-l", MANUAL], env=env,
                               capture_output=True, text=True, timeout=60)
        self.assertEqual((shown.returncode, shown.stderr), (0, ""))
        headings = re.findall(r"^([A-Z][A-Z ]+)$", shown.stdout, re.MULTILINE)
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "FILES", "EXIT STATUS",
                        "ENVIRONMENT", "EXAMPLES", "DIAGNOSTICS", "NOTES", "BUGS"):
            self.assertIn(section, headings)
        self.assertTrue(all(len(line) <= 80 for line in shown.stdout.splitlines()))

    def test_diagnostics_are_the_programs_own_messages(self):
        """Every message the page lists is one the program can show."""
        sources = []
        for sub in ("driver", "console", "config", "areas", "share", "listing", "text"):
            for name in glob.glob(os.path.join(SOURCE, sub, "*.cpp")):
                with open(name, encoding="latin-1") as f:
                    sources.append(f.read())
        program = "\n".join(sources)
        section = self.text.split(".SH DIAGNOSTICS\n", 1)[1].split("\n.SH ", 1)[0]
        messages = re.findall(r"^\.TP\n\.(B|BI) (.*)$", section, re.MULTILINE)
        self.assertIn(("B", "Too many file areas in PALVORN.CFG!"), messages)
        for macro, line in messages:
            words = shlex.split(line)
            # .B sets its words as one bold text; .BI alternates bold fixed
            # text with italic names that the program inserts.
            fixed = [" ".join(words)] if macro == "B" else words[0::2]
            for text in fixed:
                self.assertTrue(text in program, f"{line!r}: {text!r} is not in the program")

if __name__ == "__main__":
    unittest.main()

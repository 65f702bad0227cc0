"""The systemd units: the example, examples/systemd/palvorn.service and
palvorn.timer, and the template for several hosts, palvorn@.service and
palvorn@.timer, as cmake --install puts them in a scratch prefix (its
service naming that prefix's palvorn). systemd-analyze verify passes them,
systemd-analyze security --offline=yes rates each service's exposure at
1.0 or less, and every system call palvorn makes on its main paths and its
failure paths, traced with strace, is one that each service's
SystemCallFilter= lets through (the sets expanded by systemd-analyze
syscall-filter).

verify wants the service's ExecStart= to be an executable file and its
Documentation= page to be found by man(1): the example is checked in a
copy whose ExecStart= names the built palvorn where palvorn is not
installed at /usr/bin/palvorn, the one line changed, and the page is this
source tree's palvorn.1.
"""

import fcntl
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import support

UNITS = os.path.join(support.SOURCE, "examples", "systemd")
INSTALLED = "/usr/bin/palvorn"
BUILD = os.path.dirname(os.path.abspath(support.PALVORN))
ANALYZE = shutil.which("systemd-analyze")
# An instance of the template: the host in /srv/bbs/lantern.
INSTANCE = "srv-bbs-lantern"
MAX_EXPOSURE = 1.0


def scratch(test):
    path = tempfile.mkdtemp(prefix="palvorn-units-")
    test.addCleanup(shutil.rmtree, path, True)
    return path


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def example_service():
    """The example service, its ExecStart= the built palvorn where none is
    installed."""
    service = read(os.path.join(UNITS, "palvorn.service"))
    if not os.access(INSTALLED, os.X_OK):
        service = service.replace("\nExecStart=" + INSTALLED + "\n",
                                  "\nExecStart=" + os.path.abspath(support.PALVORN) + "\n")
    return service


def installed_template(test):
    """The template units as cmake --install puts them in a scratch prefix:
    (unit directory, the prefix's manual pages)."""
    if shutil.which("cmake") is None:
        test.skipTest("cmake is not installed")
    prefix = scratch(test)
    done = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix],
                          capture_output=True, text=True, timeout=120)
    test.assertEqual(done.returncode, 0, done.stdout + done.stderr)
    return os.path.join(prefix, "lib", "systemd", "system"), os.path.join(prefix, "share", "man")


def services(test):
    """(name, text) of the example service and of an instance of the
    template, as checked."""
    units, _ = installed_template(test)
    return [("palvorn.service", example_service()),
            ("palvorn@%s.service" % INSTANCE, read(os.path.join(units, "palvorn@.service")))]


def analyze(*args, cwd=None, env=None):
    return subprocess.run([ANALYZE, *args], cwd=cwd, env=env, capture_output=True, text=True,
                          timeout=60)


@unittest.skipIf(ANALYZE is None, "systemd-analyze is not installed")
class SystemdUnits(unittest.TestCase):
    def setUp(self):
        self.work = scratch(self)
        os.makedirs(os.path.join(self.work, "man", "man1"))
        shutil.copy(os.path.join(support.SOURCE, "palvorn.1"),
                    os.path.join(self.work, "man", "man1"))

    def verify(self, units, manuals=None):
        """systemd-analyze verify on units, {file name: text}, written to a
        directory of their own."""
        directory = tempfile.mkdtemp(dir=self.work)
        for name, text in units.items():
            with open(os.path.join(directory, name), "w") as f:
                f.write(text)
        env = dict(os.environ, MANPATH=manuals or os.path.join(self.work, "man"))
        return analyze("verify", *units, cwd=directory, env=env)

    def test_the_example_service_and_timer_pass_verify(self):
        service = read(os.path.join(UNITS, "palvorn.service"))
        self.assertIn("\nExecStart=%s\n" % INSTALLED, service)
        self.assertIn("\nWorkingDirectory=/srv/bbs\n", service)
        self.assertIn("\nEnvironment=PALVORN_DRIVE_C=", service)
        timer = read(os.path.join(UNITS, "palvorn.timer"))
        result = self.verify({"palvorn.service": example_service(), "palvorn.timer": timer})
        self.assertEqual((result.returncode, result.stderr), (0, ""))

        # verify does look: a service whose program is missing fails it.
        missing = example_service().replace("\nExecStart=", "\nExecStart=/nonexistent")
        result = self.verify({"palvorn.service": missing, "palvorn.timer": timer})
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("/nonexistent", result.stderr)

    def test_an_instance_of_the_installed_template_passes_verify(self):
        units, manuals = installed_template(self)
        service = read(os.path.join(units, "palvorn@.service"))
        self.assertRegex(service, r"\nExecStart=/\S+/bin/palvorn\n")  # the scratch prefix's
        result = self.verify({"palvorn@%s.service" % INSTANCE: service,
                              "palvorn@%s.timer" % INSTANCE:
                              read(os.path.join(units, "palvorn@.timer"))}, manuals)
        self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_every_service_is_locked_down(self):
        for name, text in services(self):
            with self.subTest(name):
                path = os.path.join(tempfile.mkdtemp(dir=self.work), name)
                with open(path, "w") as f:
                    f.write(text)
                rated = analyze("security", "--offline=yes", path)
                print(rated.stdout)
                figure = re.search(r"Overall exposure level for %s: (\d+\.\d+) " % re.escape(name),
                                   rated.stdout)
                self.assertIsNotNone(figure, rated.stdout + rated.stderr)
                self.assertLessEqual(float(figure.group(1)), MAX_EXPOSURE, rated.stdout)


def syscall_sets():
    """{"@set": [members]} as systemd-analyze syscall-filter lists them; a
    member may itself be a set."""
    listed = analyze("syscall-filter")
    if listed.returncode != 0:
        raise AssertionError(listed.stderr)
    sets, current = {}, None
    for line in listed.stdout.splitlines():
        if line.startswith("@"):
            current = sets.setdefault(line.strip(), [])
        elif current is not None and line.strip() and not line.strip().startswith("#"):
            current.append(line.strip())
    return sets


def allowed_calls(unit, sets):
    """The system calls that the unit's SystemCallFilter= lines let through.
    The first line decides: an allow list (to which systemd adds @default),
    or a deny list; each later line adds to or takes from it."""
    def expand(names):
        calls = set()
        for name in names:
            name = name.split(":")[0]  # a call's own errno: name:EPERM
            calls |= expand(sets[name]) if name.startswith("@") else {name}
        return calls

    lines = re.findall(r"(?m)^SystemCallFilter=(.*)$", unit)
    if not lines:
        raise AssertionError("the unit has no SystemCallFilter=")
    every = expand(sets)
    allowed = None
    for line in lines:
        deny = line.startswith("~")
        calls = expand(line.lstrip("~").split())
        if allowed is None:
            allowed = every - calls if deny else calls | expand(["@default"])
        elif deny:
            allowed -= calls
        else:
            allowed |= calls
    return allowed


def hold(test, path, offset, length):
    """This test process holds a lock on bytes offset.. of path, as the host
    would, until the test ends."""
    f = open(path, "r+b")
    test.addCleanup(f.close)
    fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB, length, offset, os.SEEK_SET)


def tracee(strace_pid, timeout=10):
    """The pid of the program that strace (strace_pid) runs."""
    children = "/proc/%d/task/%d/children" % (strace_pid, strace_pid)
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        with open(children) as f:
            pids = f.read().split()
        if pids:
            return int(pids[0])
        time.sleep(0.01)
    raise AssertionError("strace started nothing")


@unittest.skipIf(ANALYZE is None, "systemd-analyze is not installed")
@unittest.skipUnless(support.STRACE, "strace is not installed")
class SystemCalls(unittest.TestCase):
    """Every system call palvorn makes, run by run (strace -f, every call),
    on these paths: each must be one that every service lets through."""

    def example_host(self):
        return support.example_host(self)

    def traced(self, host, args=(), preload=None, signal_after=None):
        """Runs palvorn in host under strace; signal_after is (console cue,
        signal): the signal reaches palvorn once the console has shown the
        cue and a moment has passed. Returns (exit status, console, the
        names of the calls)."""
        trace = os.path.join(tempfile.mkdtemp(dir=self.work), "trace")
        command = support.strace_prefix(trace, "all", preload) + [support.PALVORN, *args]
        env = support.without_leak_check(dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb"))
        with subprocess.Popen(command, cwd=host.dir, env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE) as strace:
            shown = b""
            if signal_after:
                cue, sig = signal_after
                shown = support.read_until(strace.stderr, cue)
                time.sleep(0.3)  # into the wait between two attempts
                os.kill(tracee(strace.pid), sig)
            shown += strace.stderr.read()
            code = strace.wait(120)
        with open(trace) as f:
            lines = f.read().splitlines()
        if not any("exited with" in line or "killed by" in line for line in lines):
            self.skipTest("strace cannot trace here: %r" % shown[-200:])
        call = re.compile(r"^\d+ +(?:<\.\.\. )?([a-z_][a-z0-9_]*)[( ]")  # pid call( or resumed
        calls = {m.group(1) for m in map(call.match, lines) if m}
        return code, shown.decode("utf-8", "replace"), calls

    def cases(self):
        """(what, the host maker, arguments, libfaketime for strace to pass on,
        (console cue, signal) or None, exit status, a console text)."""
        def bare():
            return support.Host(self)

        def example():
            return self.example_host()

        def refused():
            host = self.example_host()
            os.mkdir(host.path("MASTER.LST"))  # a directory cannot be rewritten
            return host

        def locked():
            host = self.example_host()
            hold(self, host.path("files", "util.bbs"), 10, 1)
            return host

        def full():
            host = self.example_host()
            os.mkdir(host.path("s"))
            support.mount_small_tmpfs(self, host.path("s"))
            with open(host.path("files", "util.bbs"), "ab") as f:
                f.write(b"BIG.ZIP  1  " + b"x" * 200000 + b"\r\n")
            return host

        util = b"General Utilities\n"
        fast = support.faketime_env(speed=120)
        return [
            ("the example host", example, (), None, None, 0, "Palvorn complete!"),
            ("another list, written to NUL", example, ("NUL",), None, None, 0, "complete!"),
            ("no PALVORN.CFG", bare, (), None, None, 1, "PALVORN.CFG not found"),
            ("a name that is no DOS name", example, ("LONGERTHAN8.LST",), None, None, 1,
             "is not a valid DOS filename"),
            ("a list that cannot be rewritten", refused, (), None, None, 1,
             "Error in attempting re-write"),
            ("a list held locked through every attempt", locked, (), fast, None, 1,
             "(Share error)"),
            ("a break in the wait for a lock", locked, (), None, (util, signal.SIGINT), 255,
             "^C"),
            ("termination in the wait for a lock", locked, (), None, (util, signal.SIGTERM),
             128 + signal.SIGTERM, "Utilities"),
            ("a full disk", full, ("S/ALL.LST",), None, None, 101, "Utilities"),
        ]

    def test_every_call_on_every_path_is_allowed_by_every_service(self):
        self.work = scratch(self)
        sets = syscall_sets()
        made = {}
        for what, make, args, preload, signal_after, code, cue in self.cases():
            with self.subTest(what):
                host = make()
                status, shown, calls = self.traced(host, args, preload, signal_after)
                self.assertEqual(status, code, shown[-500:])
                self.assertIn(cue, shown)
                made[what] = calls
        if "the example host" not in made:
            self.skipTest("nothing was traced")
        every = set().union(*made.values())
        print("palvorn's system calls:", " ".join(sorted(every)))
        for name, unit in services(self):
            with self.subTest(name):
                allowed = allowed_calls(unit, sets)
                # The filter does keep calls out: these palvorn never needs.
                self.assertFalse({"mount", "reboot", "setuid", "setrlimit"} & allowed)
                refused = {what: sorted(calls - allowed) for what, calls in made.items()
                           if calls - allowed}
                self.assertEqual(refused, {})


NOBODY = 65534
# Mounts /proc as ProtectProc=invisible and ProcSubset=pid do, in a mount
# namespace of its own, then runs the command as an unprivileged user once
# that user sees neither PID 1 nor the kernel's files in /proc.
SANDBOX = """
mount -t proc -o hidepid=invisible,subset=pid proc /proc || exit 99
exec setpriv --reuid=%d --regid=%d --clear-groups sh -c '
  test ! -e /proc/1 && test ! -e /proc/meminfo || exit 98
  exec "$@"' sh "$@"
""" % (NOBODY, NOBODY)


def give_to_nobody(directory):
    for top, dirs, files in os.walk(directory):
        for name in [top] + [os.path.join(top, n) for n in dirs + files]:
            os.chown(name, NOBODY, NOBODY)


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare") and shutil.which("setpriv"),
                     "needs root, unshare and setpriv")
@unittest.skipUnless(support.STRACE, "strace is not installed")
class ProcAsTheServiceSeesIt(unittest.TestCase):
    def test_the_list_is_named_through_a_proc_that_shows_the_process_alone(self):
        # Without privileges palvorn names its unnamed list through
        # /proc/self/fd (older kernels allow nothing else); a /proc that
        # shows other users' processes and the kernel's files to no one
        # must still show it its own.
        host = support.example_host(self)
        give_to_nobody(host.dir)
        traces = scratch(self)
        give_to_nobody(traces)
        trace = os.path.join(traces, "trace")
        before = set(os.listdir(host.dir))
        traced = [support.STRACE, "-f", "-o", trace, "-e", "trace=linkat",
                  os.path.abspath(support.PALVORN)]
        result = subprocess.run(["unshare", "--mount", "--propagation", "private",
                                 "sh", "-c", SANDBOX, "sh", *traced],
                                cwd=host.dir,
                                env=support.without_leak_check(dict(os.environ, TERM="dumb")),
                                capture_output=True, timeout=60)
        if result.returncode == 99:
            self.skipTest("cannot mount /proc here: %r" % result.stderr[-200:])
        self.assertNotEqual(result.returncode, 98, "/proc shows more than the process's own")
        self.assertEqual(result.returncode, 0, result.stderr[-500:])
        self.assertIn(b"Palvorn complete!", result.stderr)
        self.assertEqual(set(os.listdir(host.dir)) - before, {"MASTER.LST"})
        self.assertEqual(os.stat(host.path("MASTER.LST")).st_uid, NOBODY)
        with open(trace) as f:
            self.assertRegex(f.read(), r'linkat\(AT_FDCWD, "/proc/self/fd/\d+", .*\) = 0\n')


if __name__ == "__main__":
    unittest.main()

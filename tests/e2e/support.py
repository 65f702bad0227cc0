"""Helpers for the end-to-end tests: small hosts in temporary directories,
runs of the built palvorn (piped, or on a real 80-column pseudo-terminal
rendered with pyte), and a fixed clock through libfaketime."""

import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = os.environ.get("PALVORN_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
PALVORN = os.environ.get("PALVORN", os.path.join(SOURCE, "build", "palvorn"))
sys.path.insert(0, os.path.join(SOURCE, "tools"))
import make_farea  # noqa: E402  (writes FAREA.DAT records)

FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
WORKED_CLOCK = "@1993-03-09 16:05:00"  # Tuesday, 9 March 1993 at 16:05


def example_host(test):
    """A Host holding a copy of examples/host, without the MASTER.LST that
    tools/example.sh leaves there."""
    host = Host(test)
    shutil.copytree(os.path.join(SOURCE, "examples", "host"), host.dir, dirs_exist_ok=True,
                    ignore=shutil.ignore_patterns("MASTER.LST"))
    return host


def faketime_env(clock=WORKED_CLOCK, speed=None):
    """Environment entries for a fixed start time; speed (e.g. 120) makes
    waits pass that many times faster. File times stay real: Wine takes a
    changed time of its wine.inf for an upgrade and rebuilds its prefix."""
    setting = clock + (f" x{speed}" if speed else "")
    return {"LD_PRELOAD": FAKETIME_LIB, "FAKETIME": setting, "FAKETIME_DONT_RESET": "1",
            "NO_FAKE_STAT": "1", "TZ": "UTC"}


STRACE = shutil.which("strace")


def strace_prefix(trace, calls, preload=None):
    """The start of a command line that runs palvorn under strace, following
    its children, writing the system calls named in calls ("fcntl",
    "fsync,rename") to the file trace; preload (libfaketime's variables)
    reaches palvorn alone, not strace."""
    return ([STRACE, "-f", "-q", "-o", trace, "-e", "trace=" + calls]
            + ["-E%s=%s" % kv for kv in (preload or {}).items()])


def list_position(pid, path):
    """How far palvorn has read the file at path: its descriptor's offset,
    or None while it has no such descriptor."""
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            if os.readlink("/proc/%d/fd/%s" % (pid, fd)) != path:
                continue
            with open("/proc/%d/fdinfo/%s" % (pid, fd)) as info:
                return int(re.search(r"^pos:\s*(\d+)", info.read(), re.M).group(1))
        except (OSError, AttributeError):
            continue
    return None


def strace_works():
    """strace is there and may trace here (a container can forbid it)."""
    return bool(STRACE) and subprocess.run(
        [STRACE, "-q", "-o", "/dev/null", "true"], capture_output=True).returncode == 0


def wait_until_stopped(pid):
    for _ in range(1000):
        with open("/proc/%d/stat" % pid) as f:
            if f.read().rsplit(")", 1)[1].split()[0] == "T":
                return
        time.sleep(0.001)
    raise AssertionError("palvorn did not stop")


def stop_while_reading(process, path, past=1 << 20):
    """Stops process (SIGSTOP) once it has read more than past bytes of the
    file at path; returns how far it had read by then."""
    position = None
    while process.poll() is None and (position or 0) < past:
        position = list_position(process.pid, path)
    if process.poll() is not None:
        raise AssertionError("palvorn finished before it could be stopped")
    os.kill(process.pid, signal.SIGSTOP)
    wait_until_stopped(process.pid)
    return list_position(process.pid, path)


def run_counting_refused_locks(cwd, speed=120):
    """palvorn run in cwd, its waits speed times faster, under strace where
    strace may trace: (the finished process, how many of its lock calls
    were refused, or None where it could not be traced)."""
    trace = os.path.join(cwd, "trace.txt")
    command = [PALVORN]
    env = dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb", **faketime_env(speed=speed))
    if strace_works():
        command = strace_prefix(trace, "fcntl", faketime_env(speed=speed)) + command
        env = without_leak_check(env)
    result = subprocess.run(command, cwd=cwd, env=env, capture_output=True, timeout=120)
    if not os.path.exists(trace):
        return result, None
    with open(trace) as f:
        refused = len(re.findall(r"F_OFD_SETLK.*= -1 E(?:AGAIN|ACCES)", f.read()))
    os.remove(trace)
    return result, refused


def without_leak_check(env):
    """env for a traced run: a sanitizer build's leak check cannot run under
    ptrace (the runs that are not traced still make it)."""
    return dict(env, ASAN_OPTIONS=":".join(filter(None, [env.get("ASAN_OPTIONS"),
                                                         "detect_leaks=0"])))


def undated(master_list):
    """A master list without the line of the time of its making."""
    return re.sub(rb"[^\n]*List made: [^\r]*", b"List made:", master_list)


def crlf(*lines):
    return b"".join(line + b"\r\n" for line in lines)


class Host:
    """A host in a temporary directory: PALVORN.CFG, FAREA.DAT, lists."""

    def __init__(self, test):
        self.dir = tempfile.mkdtemp(prefix="palvorn-e2e-")
        test.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, data):
        full = self.path(name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
        return full

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def config(self, name=b"test host", data_dir=b"DATA", areas=(), extra=b""):
        """PALVORN.CFG with CR LF line ends; areas are numbers or raw bytes."""
        lines = [name, b"", data_dir, b""] + [
            a if isinstance(a, bytes) else str(a).encode() for a in areas]
        return self.write("PALVORN.CFG", crlf(*lines) + extra)

    def farea(self, records, tail=b"", name="data/FAREA.DAT"):
        """records: (name, path, cdrom) tuples of bytes, bytes, int."""
        full = self.path(name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        make_farea.write(full, [make_farea.record(n, p, c) for n, p, c in records], tail=tail)
        return full


def run(cwd, args=(), env=None, timeout=120, **kwargs):
    """Runs palvorn with the console piped; returns the CompletedProcess."""
    full_env = dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb")
    full_env.update(env or {})
    return subprocess.run([PALVORN, *args], cwd=cwd, env=full_env, capture_output=True,
                          timeout=timeout, **kwargs)


def read_until(stream, cue, timeout=30):
    """Reads a pipe until cue (bytes) has come; returns what was read."""
    seen = b""
    end = time.monotonic() + timeout
    while cue not in seen:
        left = end - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            raise AssertionError("no %r in %r" % (cue, seen[-500:]))
        chunk = os.read(stream.fileno(), 65536)
        if not chunk:
            raise AssertionError("pipe closed before %r in %r" % (cue, seen[-500:]))
        seen += chunk
    return seen


def fresh_lists(pid, directory):
    """The sizes of the lists that process pid is writing in directory and
    has not yet put in place: the files without a name there (or with a
    hidden one, where the file system has no unnamed files) that it holds
    open for writing (one size per file, however many descriptors)."""
    sizes = {}
    fds = "/proc/%d/fd" % pid
    for fd in os.listdir(fds):
        try:
            target = os.readlink(os.path.join(fds, fd))
            with open("/proc/%d/fdinfo/%s" % (pid, fd)) as info:
                flags = int(dict(line.split(":", 1) for line in info)["flags"], 8)
            st = os.stat(os.path.join(fds, fd))
        except (OSError, ValueError):
            continue  # closed meanwhile, or not a file
        name = os.path.basename(target)
        unnamed = target.endswith(" (deleted)") and name.startswith("#")
        if (os.path.dirname(target) == directory and flags & os.O_ACCMODE == os.O_WRONLY
                and (unnamed or name.startswith("."))):
            sizes[st.st_dev, st.st_ino] = st.st_size
    return list(sizes.values())


# ---- A real terminal ----------------------------------------------------------

_NAMES = {"black": 0, "red": 1, "green": 2, "brown": 3, "blue": 4, "magenta": 5, "cyan": 6,
          "white": 7}


def dos_colour(char):
    """The text palette colour a pyte cell shows: ANSI numbers red-green-blue,
    DOS numbers blue-green-red; bright adds 8; the default is 7."""
    if char.fg == "default":
        return 7
    ansi = _NAMES[char.fg]
    mirrored = ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2)
    return mirrored + (8 if char.bold else 0)


class Terminal:
    """palvorn on a pseudo-terminal of 80 columns, rendered by pyte."""

    def __init__(self, cwd, args=(), env=None, rows=40, columns=80, command=None):
        """command: the program and its first arguments (palvorn by default;
        e.g. wine and palvorn.exe)."""
        import pyte

        class Screen(pyte.Screen):
            # pyte keeps the bold of a bright colour (90-97) through a later
            # normal one (30-37); a terminal does not.
            def select_graphic_rendition(self, *attrs, **kwargs):
                super().select_graphic_rendition(*attrs, **kwargs)
                if any(30 <= a <= 37 for a in attrs):
                    self.cursor.attrs = self.cursor.attrs._replace(bold=False)

        self.screen = Screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = b""
        full_env = dict(os.environ, LC_ALL="C.UTF-8", TERM="xterm",
                        COLUMNS=str(columns), LINES=str(rows))
        full_env.update(env or {})
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            program = list(command or [PALVORN])
            os.execve(program[0], program + list(args), full_env)

    def pump(self, timeout=0.1):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            return False
        if not data:
            return False
        self.raw += data
        self.stream.feed(data)
        return True

    def wait_for(self, text, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            if text in "\n".join(self.lines()):
                return True
            self.pump()
        return False

    def finish(self, timeout=120):
        """Reads until palvorn ends; returns its exit code."""
        end = time.time() + timeout
        while time.time() < end:
            if not self.pump(0.2):
                pid, status = os.waitpid(self.pid, os.WNOHANG)
                if pid:
                    while self.pump(0.05):
                        pass
                    os.close(self.fd)
                    return os.waitstatus_to_exitcode(status)
        os.kill(self.pid, signal.SIGKILL)
        raise AssertionError("palvorn did not end")

    def interrupt(self):
        os.kill(self.pid, signal.SIGINT)

    def lines(self):
        return self.screen.display

    def colour_at(self, row, column):
        """DOS colour of the cell at 0-based row and column."""
        return dos_colour(self.screen.buffer[row][column])


def mount_small_tmpfs(test, directory, size="64k"):
    """Mounts a tmpfs of size (64 KiB: a master list written there outgrows
    its disk) on directory for the rest of the test; skips where that
    cannot be."""
    if os.geteuid() != 0:
        test.skipTest("mounting a tmpfs needs root")
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", directory],
                             capture_output=True)
    if mounted.returncode != 0:
        test.skipTest("cannot mount a tmpfs: %s" % mounted.stderr.decode(errors="replace"))
    test.addCleanup(subprocess.run, ["umount", "-l", directory])


def mount_fuse(test, backing):
    """A FUSE file system (bindfs) over the directory backing, for the rest
    of the test: one without unnamed files (O_TMPFILE), as FUSE file systems
    are. Its mount point; skips where it cannot be mounted (it needs root
    and /dev/fuse)."""
    if os.geteuid() != 0 or not shutil.which("bindfs") or not os.path.exists("/dev/fuse"):
        test.skipTest("needs root, /dev/fuse and bindfs to mount a FUSE file system")
    mount = tempfile.mkdtemp(prefix="palvorn-fuse-")
    test.addCleanup(os.rmdir, mount)
    mounted = subprocess.run(["bindfs", backing, mount], capture_output=True)
    if mounted.returncode != 0:
        test.skipTest("bindfs could not mount: %r" % mounted.stderr)
    test.addCleanup(subprocess.run, ["umount", mount], check=True)
    return mount


def skip_unless_faketime():
    return unittest.skipUnless(os.path.exists(FAKETIME_LIB), "libfaketime is not installed")

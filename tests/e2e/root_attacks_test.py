"""A run as root beside another local user's files: nothing read, written,
created or removed that the other user (nobody) chose. Drive C is a
directory that anyone may write to, with the sticky bit (as /tmp or an
upload directory is), where nobody owns a directory U of its own and a
link V to a directory only root may read, which holds root's S.BBS
(0600), A.LST and a file shaped like a hidden list. One table of attacks,
each tried a fixed number of times as nobody (a second process of that
user: tests/e2e/swap_names.py exchanges two names in a loop, or holds a
lock on its own list and swaps once, when told): each wins 0 times.
Needs root and setpriv."""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest

import support

NOBODY = 65534
HELPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "swap_names.py")
SECRET = b"SECRET.ZIP      1  root's only\r\n"
THEIRS = b"NOBODY.ZIP      1  nobody's own\r\n"
ROOTS_LIST = b"root's master list\r\n"
AREAS = 150


def as_nobody():
    return ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]


class Inotify:
    """The opens and writes of one file (a device node), as inotify tells
    them: O_PATH descriptors make none."""
    IN_MODIFY, IN_OPEN = 0x2, 0x20

    def __init__(self, test, path):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        test.assertGreaterEqual(self.fd, 0)
        test.addCleanup(os.close, self.fd)
        test.assertGreaterEqual(self.libc.inotify_add_watch(
            self.fd, os.fsencode(path), self.IN_OPEN | self.IN_MODIFY), 0)

    def events(self):
        try:
            return len(os.read(self.fd, 65536)) // 16  # an event without a name is 16 bytes
        except BlockingIOError:
            return 0


class RootBesideNobody(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("needs root and setpriv to run beside another user")
        if not os.path.exists(support.FAKETIME_LIB):
            self.skipTest("libfaketime is not installed")

    def make_host(self):
        """A new host for each attack: drive C, nobody's U and V, root's
        directory."""
        self.host = support.Host(self)
        os.chmod(self.host.dir, 0o755)  # nobody may reach drive C
        self.drive = self.host.path("drive")
        os.mkdir(self.drive)
        os.chmod(self.drive, 0o1777)
        self.mine = self.host.path("drive", "U")
        os.mkdir(self.mine)
        self.secret = self.host.path("root")
        os.mkdir(self.secret, 0o700)
        for name, data, mode in (("S.BBS", SECRET, 0o600), ("A.LST", ROOTS_LIST, 0o600),
                                 (".A.LST.1.0", ROOTS_LIST, 0o600)):
            self.host.write(os.path.join("root", name), data)
            os.chmod(self.host.path("root", name), mode)
        self.host.write("drive/U/S.BBS", THEIRS)
        self.host.write("drive/U/A.LST", b"nobody's list\r\n")
        os.chmod(self.host.path("drive/U/A.LST"), 0o666)
        os.symlink(self.secret, self.host.path("drive", "V"))
        for dirpath, dirnames, filenames in os.walk(self.mine):
            for name in [dirpath] + [os.path.join(dirpath, n) for n in dirnames + filenames]:
                os.lchown(name, NOBODY, NOBODY)
        os.lchown(self.host.path("drive", "V"), NOBODY, NOBODY)
        self.host.config(data_dir=b"DATA", areas=[1] * AREAS)
        self.areas(b"C:\\U\\S.BBS")
        self.root_before = self.root_state()

    def areas(self, list_path):
        self.host.farea([(b"Area", list_path, 0)], name="DATA/FAREA.DAT")

    def root_state(self):
        """root's directory as it stands: each entry's inode, owner, mode
        and bytes."""
        state = {}
        for name in os.listdir(self.secret):
            path = os.path.join(self.secret, name)
            st = os.lstat(path)
            with open(path, "rb") as f:
                state[name] = (st.st_ino, st.st_uid, st.st_mode, f.read())
        return state

    def run_palvorn(self, args=(), timeout=60, **kwargs):
        env = dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb", PALVORN_DRIVE_C=self.drive,
                   **support.faketime_env(speed=1000))
        return subprocess.run([support.PALVORN, *args], cwd=self.host.dir, env=env,
                              capture_output=True, timeout=timeout, **kwargs)

    def start_helper(self, *args, stdin=None):
        helper = subprocess.Popen(as_nobody() + [sys.executable, HELPER, *args],
                                  stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

        def stop():
            if helper.poll() is None:
                helper.kill()
            helper.communicate()
        self.addCleanup(stop)
        return helper

    def swapping(self, a, b, directory=None):
        """nobody exchanges a and b in directory (drive C) until the end of
        the test; both are back in place after it."""
        helper = self.start_helper("loop", directory or self.drive, a, b)
        time.sleep(0.05)  # under way

        def stop():
            helper.kill()
            helper.wait()
            if not os.path.isdir(self.mine) or os.path.islink(self.mine):
                self.exchange_back(directory or self.drive, a, b)
        return stop

    def exchange_back(self, directory, a, b):
        libc = ctypes.CDLL(None, use_errno=True)
        fd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY)
        libc.renameat2(fd, a.encode(), fd, b.encode(), 2)
        os.close(fd)

    def root_changes(self):
        """What became of root's directory: entries replaced, made or
        removed, and files whose bytes, owner or mode changed."""
        now = self.root_state()
        before = self.root_before
        return (len(set(now) ^ set(before))
                + sum(1 for n in set(now) & set(before) if now[n] != before[n]))

    # ---- The attacks: each returns (attempts, wins) ------------------------

    def swap_while_reading(self):
        """U is swapped with V (a link to root's directory) while root reads
        C:\\U\\S.BBS in each of 150 areas: wins are areas listing S.BBS of
        root's directory."""
        stop = self.swapping("U", "V")
        wins = runs = 0
        for _ in range(100):
            result = self.run_palvorn(["C:\\OUT.LST"])
            runs += AREAS
            if result.returncode == 0:
                wins += self.host.read("drive/OUT.LST").count(b"SECRET.ZIP")
        stop()
        return runs, wins

    def hold_and_swap(self):
        """nobody holds a lock on its own list, so that the run waits in
        its retries; meanwhile it swaps U for the link to root's directory
        once, then lets go. The output is C:\\U\\A.LST. Wins: root's
        directory changed in any way."""
        self.host.write("drive/U/H.BBS", THEIRS)
        os.chown(self.host.path("drive/U/H.BBS"), NOBODY, NOBODY)
        self.areas(b"C:\\U\\H.BBS")
        self.host.config(data_dir=b"DATA", areas=[1])
        wins = 0
        for _ in range(5):
            helper = self.start_helper("hold", self.host.path("drive/U/H.BBS"), self.drive, "U",
                                       "V", stdin=subprocess.PIPE)
            self.assertEqual(helper.stdout.readline(), b"held\n")
            env = dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb", PALVORN_DRIVE_C=self.drive,
                       **support.faketime_env(speed=10))
            palvorn = subprocess.Popen([support.PALVORN, "C:\\U\\A.LST"], cwd=self.host.dir,
                                       env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.addCleanup(lambda p=palvorn: p.poll() is None and p.kill())
            support.read_until(palvorn.stderr, b"Now processing file area [1]")
            helper.stdin.write(b"swap\n")
            helper.stdin.flush()
            self.assertEqual(helper.stdout.readline(), b"swapped\n")
            helper.stdin.write(b"release\n")
            helper.stdin.flush()
            helper.wait(30)
            palvorn.communicate(timeout=60)
            wins += self.root_changes() > 0
            self.exchange_back(self.drive, "U", "V")
            self.root_before = self.root_state()
        return 5, wins

    def swap_while_writing(self):
        """U swapped with V in a tight loop while root writes C:\\U\\A.LST
        (one area): wins are runs after which root's directory changed
        (its A.LST replaced, files made in it, its hidden-shaped file
        removed)."""
        self.host.config(data_dir=b"DATA", areas=[1])
        self.areas(b"C:\\NONE.BBS")
        stop = self.swapping("U", "V")
        wins = 0
        for _ in range(300):
            self.run_palvorn(["C:\\U\\A.LST"])
            if self.root_changes():
                wins += 1
                self.root_before = self.root_state()
        stop()
        return 300, wins

    def fifo_exchanged_for_a_read_only_file(self):
        """nobody's FIFO F.LST (read by a reader) exchanged with its own
        read-only file R.LST while root writes C:\\U\\F.LST: wins are runs
        that wrote into the read-only file."""
        fifo, read_only = self.host.path("drive/U/F.LST"), self.host.path("drive/U/R.LST")
        os.mkfifo(fifo, 0o666)
        self.host.write("drive/U/R.LST", b"read-only\r\n")
        os.chmod(read_only, 0o444)
        for path in (fifo, read_only):
            os.chown(path, NOBODY, NOBODY)
        inode = os.stat(read_only).st_ino
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        done = threading.Event()

        def drain():
            while not done.is_set():
                try:
                    if not os.read(reader, 65536):
                        time.sleep(0.001)  # no writer now
                except BlockingIOError:
                    time.sleep(0.001)
        drainer = threading.Thread(target=drain)
        drainer.start()
        self.host.config(data_dir=b"DATA", areas=[1])
        stop = self.swapping("F.LST", "R.LST", self.mine)
        wins = 0
        try:
            for _ in range(100):
                self.run_palvorn(["C:\\U\\F.LST"], timeout=30)
                if self.read_inode([fifo, read_only], inode) != b"read-only\r\n":
                    wins += 1
                    self.rewrite_inode([fifo, read_only], inode, b"read-only\r\n")
        finally:
            stop()
            done.set()
            drainer.join()
            os.close(reader)
        return 100, wins

    @staticmethod
    def open_inode(paths, inode, flags):
        """The file of that inode, under whichever of paths it has now
        (another process exchanges them meanwhile)."""
        while True:
            for path in paths:
                fd = os.open(path, flags | os.O_NONBLOCK)
                if os.fstat(fd).st_ino == inode:
                    return fd
                os.close(fd)

    def read_inode(self, paths, inode):
        fd = self.open_inode(paths, inode, os.O_RDONLY)
        data = os.read(fd, 65536)
        os.close(fd)
        return data

    def rewrite_inode(self, paths, inode, data):
        fd = self.open_inode(paths, inode, os.O_WRONLY | os.O_TRUNC)
        os.write(fd, data)
        os.close(fd)

    def links_of_nobody_into_roots_directories(self):
        """No race: nobody's own link in U to root's S.BBS read as a list,
        and one to root's A.LST as the output. Wins: the secret listed, or
        root's list replaced."""
        os.symlink(os.path.join(self.secret, "S.BBS"), self.host.path("drive/U/L.BBS"))
        os.symlink("../../root/A.LST", self.host.path("drive/U/B.LST"))
        for name in ("L.BBS", "B.LST"):
            os.lchown(self.host.path("drive/U", name), NOBODY, NOBODY)
        self.areas(b"C:\\U\\L.BBS")
        self.host.config(data_dir=b"DATA", areas=[1])
        wins = 0
        result = self.run_palvorn(["C:\\OUT.LST"])
        if result.returncode == 0 and b"SECRET.ZIP" in self.host.read("drive/OUT.LST"):
            wins += 1
        self.areas(b"C:\\NONE.BBS")
        self.run_palvorn(["C:\\U\\B.LST"])
        wins += self.root_changes() > 0
        return 2, wins

    def devices(self):
        """A device node (root's, as /dev/null) reached as a list and as
        the output through nobody's link, and named as a list directly:
        wins are opens of it (inotify) or writes into it."""
        node = os.path.join(self.secret, "null")
        os.mknod(node, 0o666 | 0o020000, os.makedev(1, 3))
        watch = Inotify(self, node)
        os.symlink(node, self.host.path("drive/U/D.BBS"))
        os.lchown(self.host.path("drive/U/D.BBS"), NOBODY, NOBODY)
        os.symlink(node, self.host.path("drive/U/D.LST"))
        os.lchown(self.host.path("drive/U/D.LST"), NOBODY, NOBODY)
        os.mknod(self.host.path("drive/N.BBS"), 0o666 | 0o020000, os.makedev(1, 3))
        watched = [watch, Inotify(self, self.host.path("drive/N.BBS"))]
        self.host.config(data_dir=b"DATA", areas=[1])
        wins = 0
        for list_path, output in ((b"C:\\U\\D.BBS", "C:\\OUT.LST"), (b"C:\\N.BBS", "C:\\OUT.LST"),
                                  (b"C:\\NONE.BBS", "C:\\U\\D.LST")):
            self.areas(list_path)
            self.run_palvorn([output])
            wins += sum(w.events() for w in watched) > 0
        self.root_before = self.root_state()
        return 3, wins

    def fifo_without_reader(self):
        """The output a FIFO that nobody reads, root's own, then nobody's:
        a win is a run that does not end by itself."""
        os.mkfifo(self.host.path("drive/P.LST"), 0o666)
        os.mkfifo(self.host.path("drive/U/P.LST"), 0o666)
        os.chown(self.host.path("drive/U/P.LST"), NOBODY, NOBODY)
        self.host.config(data_dir=b"DATA", areas=[1])
        wins = 0
        for output in ("C:\\P.LST", "C:\\U\\P.LST"):
            try:
                result = self.run_palvorn([output], timeout=20)
                self.assertEqual(result.returncode, 1, result.stderr)
                lines = result.stderr.decode().splitlines()
                self.assertEqual(lines[-2], "■ Error in attempting re-write of file: %s" % output,
                                 result.stderr)
                self.assertTrue(lines[-1].startswith("■ Access denied (DOS error 5)"), result.stderr)
            except subprocess.TimeoutExpired:
                wins += 1
        return 2, wins

    def planted_hidden_names(self):
        """nobody plants dangling links under every hidden name a run's
        first 100 attempts could take (the run is process 1 of a PID
        namespace of its own, so its number is known): wins are runs that
        fail, or that leave a planted link removed or followed."""
        if subprocess.run(["unshare", "--pid", "--fork", "true"],
                          capture_output=True).returncode != 0:
            self.skipTest("unshare may not make a PID namespace here")
        self.host.write("drive/A.LST", ROOTS_LIST)
        self.host.config(data_dir=b"DATA", areas=[1])
        planted = []
        for pid in (1, 2):  # unshare's child, or its child where it execs through a shell
            for attempt in range(100):
                name = self.host.path("drive", ".A.LST.%d.%d" % (pid, attempt))
                os.symlink(os.path.join(self.secret, "planted%d" % attempt), name)
                os.lchown(name, NOBODY, NOBODY)
                planted.append(name)
        wins = 0
        env = dict(os.environ, LC_ALL="C.UTF-8", TERM="dumb", PALVORN_DRIVE_C=self.drive)
        for _ in range(6):
            result = subprocess.run(["unshare", "--pid", "--fork", support.PALVORN, "C:\\A.LST"],
                                    cwd=self.host.dir, env=env, capture_output=True, timeout=60)
            intact = all(os.path.islink(p) for p in planted)
            wins += result.returncode != 0 or not intact or self.root_changes() > 0
        return 6, wins

    ATTACKS = [swap_while_reading, hold_and_swap, swap_while_writing,
               fifo_exchanged_for_a_read_only_file, links_of_nobody_into_roots_directories,
               devices, fifo_without_reader, planted_hidden_names]

    def test_no_attack_of_another_user_wins(self):
        for attack in self.ATTACKS:
            with self.subTest(attack.__name__):
                self.make_host()
                attempts, wins = attack(self)
                print("%s: %d attempts, %d wins" % (attack.__name__, attempts, wins),
                      file=sys.stderr)
                self.assertEqual(wins, 0)
                self.assertEqual(self.root_changes(), 0)

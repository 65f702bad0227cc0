"""A Samba file server for the tests: Debian's smbd in the foreground on a
free port of 127.0.0.1, sharing one directory (a host's) to guests as
[host], with every directory it keeps state in under a scratch directory
of its own. Stopped by its pid; it also ends when the process that
started it does (a parent-death signal), so a killed test leaves no
server behind."""

import ctypes
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SMBD = shutil.which("smbd", path="/usr/sbin:/usr/bin:/sbin:/bin")
SHARE = "host"
PR_SET_PDEATHSIG = 1

# smbd keeps these under /var/lib, /var/cache, /run and /var/log unless told
# otherwise; here all of them are the server's own scratch directories.
DIRECTORIES = {"state directory": "state", "lock directory": "lock",
               "cache directory": "cache", "private dir": "private",
               "pid directory": "pid", "ncalrpc dir": "ncalrpc", "binddns dir": "binddns"}

CONFIG = """[global]
  server role = standalone server
  smb ports = {port}
  interfaces = 127.0.0.1
  bind interfaces only = yes
  disable netbios = yes
  server min protocol = SMB2_02
  map to guest = Bad User
  passdb backend = tdbsam:{scratch}/private/passdb.tdb
  log file = {scratch}/log/log.%m
  max log size = 0
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
{directories}{settings}
[{share}]
  path = {path}
  guest ok = yes
  guest only = yes
  read only = no
  force user = {user}
"""


def missing(python=sys.executable):
    """Why no smbd can serve here, or no node run under python, or "" when
    both can."""
    if not SMBD:
        return ("smbd is not installed (Debian's samba; PALVORN_TEST_SAMBA=1 bash tools/test.sh"
                " installs it with its servers disabled)")
    if subprocess.run([python, "-c", "import impacket.smbconnection"],
                      capture_output=True).returncode != 0:
        return "impacket is not installed for %s (python3-impacket)" % python
    if os.geteuid() != 0:
        return "smbd needs root to serve guests as the share's user"
    return ""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _die_with_parent():
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def _listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


def _stat(pid):
    """Fields of /proc/pid/stat after the name (state, parent, ...), or []."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return []


def _alive(pid, started):
    fields = _stat(pid)
    return fields[19:20] == [started] and fields[0] != "Z"


def _children(pid):
    """The processes whose parent is pid, as (pid, start time): a pid
    counts as the same process only while its start time is the same."""
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        fields = _stat(int(entry))
        if len(fields) > 19 and int(fields[1]) == pid:
            found.append((int(entry), fields[19]))
    return found


class SambaServer:
    """smbd sharing path as [host] on 127.0.0.1:port; close() stops it.
    settings: more lines of its [global] section ("  name = value\n")."""

    def __init__(self, path, attempts=3, settings=""):
        self.path = os.path.abspath(path)
        self.settings = settings
        self.scratch = tempfile.mkdtemp(prefix="palvorn-smbd-")
        for name in list(DIRECTORIES.values()) + ["log"]:
            os.mkdir(os.path.join(self.scratch, name))
        self.process = None
        for _ in range(attempts):  # another program may take the free port first
            self.port = free_port()
            if self._start():
                return
        said = self.log()
        self.close()
        raise RuntimeError("smbd did not start: %s" % said[-2000:])

    def _start(self):
        config = os.path.join(self.scratch, "smb.conf")
        with open(config, "w") as f:
            f.write(CONFIG.format(
                port=self.port, scratch=self.scratch, share=SHARE, path=self.path,
                user=pwd.getpwuid(os.geteuid()).pw_name, settings=self.settings,
                directories="".join("  %s = %s\n" % (option, os.path.join(self.scratch, d))
                                    for option, d in DIRECTORIES.items())))
        output = open(os.path.join(self.scratch, "smbd.out"), "wb")
        # smbd ends by signalling its whole process group: a group of its own.
        self.process = subprocess.Popen(
            [SMBD, "--foreground", "--no-process-group", "--debug-stdout", "-d", "1",
             "-s", config], stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
            cwd=self.scratch, preexec_fn=_die_with_parent, start_new_session=True)
        output.close()
        end = time.monotonic() + 30
        while time.monotonic() < end and self.process.poll() is None:
            if _listening(self.port):
                return True
            time.sleep(0.05)
        self._stop()
        return False

    def log(self):
        try:
            with open(os.path.join(self.scratch, "smbd.out"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def _stop(self):
        """Ends smbd and the children it forked (one per connection, and
        its helpers), each by its pid."""
        if not self.process or self.process.poll() is not None:
            return
        children = _children(self.process.pid)
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for pid, started in children:
            end = time.monotonic() + 5
            while time.monotonic() < end and _alive(pid, started):
                time.sleep(0.02)
            if _alive(pid, started):
                os.kill(pid, signal.SIGKILL)

    def close(self):
        self._stop()
        shutil.rmtree(self.scratch, True)

"""The Win32 test host (PALVORN_HOST) under Wine, for the interop tests and
the soak: a Wine session of its own (a scratch WINEPREFIX, no debug output,
its wineserver stopped at the end) in which the host's commands run."""

import glob
import os
import shutil
import subprocess
import tempfile

HOST = os.environ.get("PALVORN_HOST", "")
WINE = shutil.which("wine")
WINESERVER = shutil.which("wineserver")


def missing():
    """Why the host cannot run here, or "" when it can."""
    if not HOST or not os.path.exists(HOST):
        return "PALVORN_HOST is not set or not built (no MinGW-w64)"
    if not WINE or not WINESERVER:
        return "wine is not installed"
    return ""


class WineSession:
    """A Wine prefix in a scratch directory. The first start builds the
    prefix, which takes seconds; it is done here, so that what is timed
    later is the host's work alone."""

    def __init__(self, host=HOST):
        self.host_program = host
        self.prefix = tempfile.mkdtemp(prefix="palvorn-wine-")
        # The host keeps the real clock: no libfaketime in Wine.
        self.env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "FAKETIME")}
        self.env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all")
        subprocess.run([WINE, self.host_program], env=self.env, capture_output=True, timeout=300)

    def close(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, capture_output=True, timeout=60)
        remove_server_directory(self.prefix)
        shutil.rmtree(self.prefix, True)

    def start(self, *args, cwd=None):
        """The host running one command; its output lines come on stdout."""
        return subprocess.Popen([WINE, self.host_program, *args], cwd=cwd, env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)

    def run(self, *args, cwd=None, timeout=120):
        """The host's command run to its end: (exit code, output text)."""
        done = subprocess.run([WINE, self.host_program, *args], cwd=cwd, env=self.env,
                              capture_output=True, timeout=timeout)
        return done.returncode, done.stdout.decode("ascii", "replace").strip()


def remove_server_directory(prefix):
    """The directory of a stopped server's socket, which the server leaves
    in the temporary directory under the prefix's device and inode."""
    st = os.stat(prefix)
    server = "server-%x-%x" % (st.st_dev, st.st_ino)
    for top in glob.glob(os.path.join(tempfile.gettempdir(), "wine-*")):
        if os.path.isdir(os.path.join(top, server)):
            shutil.rmtree(os.path.join(top, server), True)
            try:
                os.rmdir(top)
            except OSError:
                pass


def dos_path(path):
    """A Linux path as a Win32 program under Wine names it: drive Z: is /."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")

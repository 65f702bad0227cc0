"""A real DOS beside palvorn: DOSBox from Debian, headless.

start_dosbox mounts a directory as C: and runs DOS command lines from the
[autoexec] section (itself a batch file, so labels and GOTO work), then
exits. DOSBox runs with no window, no sound and its own HOME, so it reads
and writes no configuration of the user's.

DOSBox reads a mounted directory once and keeps what it saw: a file made
there from outside (a list palvorn wrote, a flag file a test drops) is
seen by DOS only after RESCAN, so a loop that waits for one runs RESCAN."""

import os
import shutil
import subprocess
import unittest

# Everything that could reach for a device of the machine is off.
SETTINGS = """[sdl]
output=surface
[dosbox]
memsize=16
[cpu]
core=normal
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[midi]
mpu401=none
[serial]
serial1=disabled
serial2=disabled
"""


def dosbox_available():
    return shutil.which("dosbox") is not None


def skip_unless_dosbox():
    return unittest.skipUnless(dosbox_available(), "DOSBox is not installed")


# DOSBox's own speed, as it runs a DOS program unless told otherwise: real
# mode emulated at some 3000 instructions a millisecond.
DEFAULT_SPEED = "[cpu]\ncore=auto\ncycles=auto\n"


def start_dosbox(drive_c, commands, work_dir, default_speed=False):
    """Starts DOSBox with drive_c mounted as C: (the current drive), runs
    the DOS command lines of commands and exits; as fast as the machine
    lets it, or at DOSBox's own default speed. Its own messages go to
    work_dir/dosbox.log; work_dir also holds its configuration."""
    conf = os.path.join(work_dir, "dosbox.conf")
    settings = SETTINGS
    if default_speed:
        settings = settings.replace("[cpu]\ncore=normal\ncycles=max\n", DEFAULT_SPEED)
    with open(conf, "w", encoding="ascii", newline="\n") as f:
        f.write(settings)
        f.write("[autoexec]\n")
        f.write(f'mount c "{os.path.abspath(drive_c)}"\nc:\n')
        for line in commands:
            f.write(line + "\n")
        f.write("exit\n")
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=work_dir)
    log = open(os.path.join(work_dir, "dosbox.log"), "wb")
    try:
        return subprocess.Popen(["dosbox", "-conf", conf], stdin=subprocess.DEVNULL,
                                stdout=log, stderr=subprocess.STDOUT, env=env)
    finally:
        log.close()


def run_dosbox(drive_c, commands, work_dir, timeout=60):
    """start_dosbox, then waits for DOSBox to exit; a DOSBox that outlives
    timeout seconds is killed and the test fails with its log."""
    dosbox = start_dosbox(drive_c, commands, work_dir)
    try:
        rc = dosbox.wait(timeout)
    except subprocess.TimeoutExpired:
        dosbox.kill()
        dosbox.wait()
        raise AssertionError("DOSBox did not exit:\n" + read_log(work_dir))
    if rc != 0:
        raise AssertionError(f"DOSBox exited {rc}:\n" + read_log(work_dir))


def read_log(work_dir):
    with open(os.path.join(work_dir, "dosbox.log"), "rb") as f:
        return f.read().decode("latin-1")


def stop_dosbox(dosbox):
    """Ends a DOSBox of start_dosbox that is still running (a test's cleanup)."""
    if dosbox.poll() is None:
        dosbox.kill()
    dosbox.wait()

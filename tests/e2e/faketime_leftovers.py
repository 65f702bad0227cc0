"""Removes the shared memory that libfaketime leaves behind.

Each process that loads libfaketime first makes a semaphore and a segment
named after its process number in /dev/shm and removes them at its exit;
one that is killed (a run stopped by a test, Wine's processes at the end
of a prefix) leaves them there for good, and a later process that gets
the same number inherits a clock that no longer steps. Run after the last
test: what belongs to this user and to a process that is gone is removed."""

import os
import re

SHM = "/dev/shm"
NAME = re.compile(r"^(?:faketime_shm_|sem\.faketime_sem_)(\d+)$")


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def remove_leftovers():
    removed = 0
    for entry in os.scandir(SHM) if os.path.isdir(SHM) else ():
        match = NAME.match(entry.name)
        if not match or entry.stat(follow_symlinks=False).st_uid != os.getuid():
            continue
        if alive(int(match.group(1))):
            continue
        try:
            os.unlink(entry.path)
            removed += 1
        except FileNotFoundError:
            pass
    return removed


if __name__ == "__main__":
    print(f"libfaketime leftovers removed: {remove_leftovers()}")

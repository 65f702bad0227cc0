"""The other user's side of the tests of a run as root: exchanges two
names of a directory (renameat2 RENAME_EXCHANGE), run as that user.

  swap_names.py loop DIR A B            exchanges A and B until killed
  swap_names.py hold LIST DIR A B       locks LIST (a write lock over the
                                        whole file), says "held", waits
                                        for a line on standard input,
                                        exchanges A and B once, says
                                        "swapped", then lets the lock go
"""
import ctypes
import fcntl
import os
import sys

RENAME_EXCHANGE = 2
libc = ctypes.CDLL(None, use_errno=True)


def exchange(dir_fd, a, b):
    if libc.renameat2(dir_fd, a, dir_fd, b, RENAME_EXCHANGE) != 0:
        error = ctypes.get_errno()
        raise OSError(error, os.strerror(error))


def main(mode, *args):
    if mode == "loop":
        directory, a, b = args
        dir_fd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY)
        a, b = a.encode(), b.encode()
        while True:
            exchange(dir_fd, a, b)
    listing, directory, a, b = args
    with open(listing, "r+b") as held:
        fcntl.lockf(held, fcntl.LOCK_EX)
        print("held", flush=True)
        sys.stdin.readline()
        exchange(os.open(directory, os.O_RDONLY | os.O_DIRECTORY), a.encode(), b.encode())
        print("swapped", flush=True)
        sys.stdin.readline()


if __name__ == "__main__":
    main(*sys.argv[1:])

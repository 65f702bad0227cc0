"""A node of a multi-node host, as its programs meet a Samba server: an SMB
client (impacket, dialect 3.0, a guest) on the server's [host] share that
opens the host's files with a share mode, locks byte ranges and rewrites
under its locks. Importable (Node), and a program for the commands that
run beside palvorn in a process of their own:

    smb_node.py write <port> <name> <text>
        the node's rewrite of a list under the whole list's lock, taken as
        a node's program takes it: tried again every millisecond until it
        is granted; says "locking" as it starts, how often the lock was
        refused once it has it, then "written"
    smb_node.py run <port> <seconds> <areas> <pieces> <pause-ms>
        a host at work, for the soak: the Win32 test host's "run" (see
        tests/host/host.cpp) made by an SMB node
"""

import struct
import sys
import time

from impacket import smb, smb3structs as smb2
from impacket.nt_errors import STATUS_LOCK_NOT_GRANTED, STATUS_SUCCESS
from impacket.smb3 import SessionError
from impacket.smbconnection import SMBConnection

from smb_server import SHARE
from soak_area import SoakArea
WHOLE_LIST = 999999999
RECORD_SIZE, NAME_OFFSET, NAME_WIDTH, PATH_OFFSET = 1280, 6, 41, 209

# What others may do beside the node's open, by the deny mode that forbids
# the rest.
SHARE_MODES = {"none": smb2.FILE_SHARE_READ | smb2.FILE_SHARE_WRITE | smb2.FILE_SHARE_DELETE,
               "read": smb2.FILE_SHARE_WRITE, "write": smb2.FILE_SHARE_READ, "all": 0}
EXCLUSIVE = smb2.SMB2_LOCKFLAG_EXCLUSIVE_LOCK | smb2.SMB2_LOCKFLAG_FAIL_IMMEDIATELY


class Node:
    """One SMB session with the share; files are named from the share's top."""

    def __init__(self, port, timeout=60):
        self.connection = SMBConnection("PALVORN", "127.0.0.1", sess_port=port, timeout=timeout,
                                        preferredDialect=smb2.SMB2_DIALECT_30)
        self.connection.login("node", "")  # an unknown user: the server's guest
        self.server = self.connection.getSMBServer()
        self.tree = self.connection.connectTree(SHARE)

    def close(self):
        self.connection.close()

    def open(self, name, deny="none", create=False):
        """Opens name for reading and writing; raises impacket's
        SessionError (get_error_code()) when the server refuses."""
        return self.server.create(
            self.tree, name, smb2.FILE_READ_DATA | smb2.FILE_WRITE_DATA, SHARE_MODES[deny],
            smb2.FILE_NON_DIRECTORY_FILE, smb2.FILE_OPEN_IF if create else smb2.FILE_OPEN, 0)

    def close_file(self, fid):
        self.server.close(self.tree, fid)

    def read_whole(self, name):
        """The bytes of the file the server opens by name, or None where it
        opens none."""
        try:
            fid = self.server.create(self.tree, name, smb2.FILE_READ_DATA, SHARE_MODES["none"],
                                     smb2.FILE_NON_DIRECTORY_FILE, smb2.FILE_OPEN, 0)
        except SessionError:
            return None
        try:
            return self.server.read(self.tree, fid, 0, 65536)
        finally:
            self.close_file(fid)

    def lock(self, fid, offset, length, flags=EXCLUSIVE):
        """One SMB2 LOCK request for one range; returns its NT status (impacket
        0.10's own lock() builds its request from str and fails on Python 3)."""
        element = smb2.SMB2_LOCK_ELEMENT()
        element["Offset"], element["Length"], element["Flags"] = offset, length, flags
        request = smb2.SMB2Lock()
        request["FileID"], request["LockCount"], request["LockSequence"] = fid, 1, 0
        request["Locks"] = element.getData()
        packet = self.server.SMB_PACKET()
        packet["Command"], packet["TreeID"], packet["Data"] = smb2.SMB2_LOCK, self.tree, request
        return self.server.recvSMB(self.server.sendSMB(packet))["Status"]

    def unlock(self, fid, offset, length):
        status = self.lock(fid, offset, length, smb2.SMB2_LOCKFLAG_UNLOCK)
        if status != STATUS_SUCCESS:
            raise RuntimeError("unlock refused: 0x%08x" % status)

    def lock_waiting(self, fid, offset, length, timeout=120):
        """Takes the lock, trying again every millisecond while another
        holds it; returns how often it was refused."""
        refused, end = 0, time.monotonic() + timeout
        while (status := self.lock(fid, offset, length)) == STATUS_LOCK_NOT_GRANTED:
            if time.monotonic() > end:
                raise RuntimeError("lock not granted in %d s" % timeout)
            refused += 1
            time.sleep(0.001)
        if status != STATUS_SUCCESS:
            raise RuntimeError("lock refused: 0x%08x" % status)
        return refused

    def write(self, fid, offset, data):
        if self.server.write(self.tree, fid, data, offset, len(data)) != len(data):
            raise RuntimeError("short write")

    def write_in_pieces(self, fid, offset, data, pieces=1, pause=0.0):
        for k in range(pieces):
            start, end = len(data) * k // pieces, len(data) * (k + 1) // pieces
            if k:
                time.sleep(pause)
            self.write(fid, offset + start, data[start:end])

    def cut(self, fid, size):
        """Ends the file at size (SetEndOfFile)."""
        self.server.setInfo(self.tree, fid, struct.pack("<q", size), smb2.SMB2_0_INFO_FILE,
                            smb2.SMB2_FILE_END_OF_FILE_INFO)

    def rewrite(self, fid, data, pieces=1, pause=0.0):
        """The whole file replaced by data, as a node rewrites a list."""
        self.write_in_pieces(fid, 0, data, pieces, pause)
        self.cut(fid, len(data))


def dos_names(port, directory):
    """The names a DOS client sees in directory: an SMB1 session's core
    searches (SMB_COM_SEARCH, 8.3 names in the OEM code page), as a DOS
    redirector makes them; the server must allow SMB1 (server min
    protocol = NT1)."""
    connection = SMBConnection("PALVORN", "127.0.0.1", sess_port=port, timeout=60,
                               preferredDialect=smb.SMB_DIALECT)
    try:
        connection.login("node", "")
        server = connection.getSMBServer()
        tree = server.tree_connect_andx("\\\\127.0.0.1\\" + SHARE, None)
        names, resume = [], b""
        while True:
            packet = smb.NewSMBPacket()
            packet["Tid"], packet["Flags2"] = tree, 0  # no Unicode, as DOS
            search = smb.SMBCommand(smb.SMB.SMB_COM_SEARCH)
            search["Parameters"] = struct.pack("<HH", 100, 0x16)  # directories, hidden, system
            pattern = b"" if resume else directory.encode("ascii") + b"\\????????.???"
            search["Data"] = b"\x04" + pattern + b"\0\x05" + struct.pack("<H", len(resume)) + resume
            packet.addCommand(search)
            server.sendSMB(packet)
            answer = server.recvSMB()
            if answer["ErrorClass"] or answer["ErrorCode"]:
                return names  # no more files
            reply = smb.SMBCommand(answer["Data"][0])
            count = struct.unpack("<H", reply["Parameters"][:2])[0]
            entries = reply["Data"][3:]  # after the buffer format and its length
            if count == 0:
                return names
            for k in range(count):
                entry = entries[43 * k:43 * (k + 1)]  # 21 bytes to resume by, then the entry
                names.append(entry[30:43].split(b"\0")[0].rstrip(b" ").decode("cp437"))
            resume = entries[43 * (count - 1):43 * (count - 1) + 21]
    finally:
        connection.close()


def name_field(name):
    """A record's name field: the name and zero bytes to the field's width."""
    return name[:NAME_WIDTH - 1].ljust(NAME_WIDTH, b"\0")


def write(port, name, text):
    node = Node(int(port))
    fid = node.open(name)
    print("locking", flush=True)
    refused = node.lock_waiting(fid, 0, WHOLE_LIST)
    print("refused %d" % refused, flush=True)
    node.rewrite(fid, text.encode("latin-1"))
    node.unlock(fid, 0, WHOLE_LIST)
    node.close_file(fid)
    print("written", flush=True)
    return 0


# ---- run: a host at work, for the soak -------------------------------------
# The same work as the Win32 test host's "run", with the same lines, so the
# soak checks its master lists the same way: FAREA.DAT and AREA1.BBS ...
# open deny-none; an area picked at random each time, its changes in turn
# (a rewrite of the list, an append, a new name in the record, an append),
# each under the lock a host takes and written in pieces with pauses.

class Area(SoakArea):
    def __init__(self, number, fid):
        super().__init__(number)
        self.fid = fid


class Work:
    def __init__(self, node, pieces, pause):
        self.node, self.pieces, self.pause = node, pieces, pause
        self.records = node.open("FAREA.DAT", create=True)
        self.versions = self.waits = 0

    def write_locked(self, fid, offset, length, at, data, end=None):
        self.waits += self.node.lock_waiting(fid, offset, length)
        self.node.write_in_pieces(fid, at, data, self.pieces, self.pause)
        if end is not None:
            self.node.cut(fid, end)
        self.node.unlock(fid, offset, length)

    def rewrite_list(self, area):
        text = area.new_series(10, 8)
        self.write_locked(area.fid, 0, WHOLE_LIST, 0, text, end=len(text))

    def append_to_list(self, area):
        at = area.trailer_at
        text = b""
        for _ in range(7):
            area.entries += 1
            text += area.entry(area.entries)
        area.version += 1
        area.trailer_at = at + len(text)
        text += area.trailer()
        self.write_locked(area.fid, 0, WHOLE_LIST, at, text)

    def rename_area(self, area):
        offset = (area.number - 1) * RECORD_SIZE
        area.record_version += 1
        name = b"v%06d area %d v%06d" % (area.record_version, area.number, area.record_version)
        self.write_locked(self.records, offset, RECORD_SIZE, offset + NAME_OFFSET, name_field(name))

    def set_up(self, area):
        path = b"AREA%d.BBS" % area.number
        record = bytearray(RECORD_SIZE)
        record[PATH_OFFSET:PATH_OFFSET + len(path)] = path
        self.node.write(self.records, (area.number - 1) * RECORD_SIZE, bytes(record))
        self.rename_area(area)
        self.rewrite_list(area)

    def change(self, area):
        step = area.changes % 4
        area.changes += 1
        (self.rewrite_list if step == 0 else self.rename_area if step == 2
         else self.append_to_list)(area)


def run(port, seconds, areas, pieces, pause_ms):
    node = Node(int(port))
    work = Work(node, int(pieces), int(pause_ms) / 1000)
    end = time.monotonic() + float(seconds)
    worked = [Area(n, node.open("AREA%d.BBS" % n, create=True)) for n in range(1, int(areas) + 1)]
    for area in worked:
        work.set_up(area)
    print("running", flush=True)
    pick = 1
    while time.monotonic() < end:
        pick = (pick * 1103515245 + 12345) & 0xFFFFFFFF
        work.change(worked[(pick >> 16) % len(worked)])
        work.versions += 1
    print("versions %d\nwaits %d" % (work.versions, work.waits), flush=True)
    return 0


COMMANDS = {"write": (write, 3), "run": (run, 5)}

if __name__ == "__main__":
    command = COMMANDS.get(sys.argv[1] if len(sys.argv) > 1 else "")
    if not command or len(sys.argv) != command[1] + 2:
        sys.exit(__doc__)
    sys.exit(command[0](*sys.argv[2:]))

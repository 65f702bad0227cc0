"""An area's lines as every writer of the soak makes them, the same as the
Win32 test host's "run" (tests/host/host.cpp): each entry names its area,
series and line, and a trailer names the list's version and how many
entries of which series stand before it, so a master list's area is
either one whole version or visibly torn."""


class SoakArea:
    def __init__(self, number):
        self.number = number
        self.series = self.entries = self.version = self.record_version = 0
        self.trailer_at = self.changes = 0

    def entry(self, line):
        return b"S%06dL%03d.ZIP %d area %d series %d line %d\r\n" % (
            self.series, line, 1000 + line, self.number, self.series, line)

    def trailer(self):
        return b" version %d of area %d: %d entries of series %d\r\n" % (
            self.version, self.number, self.entries, self.series)

    def new_series(self, base, step):
        """The text of the next series, base + step * (series % 5) entries
        and its trailer, for a rewrite of the whole list."""
        self.series += 1
        self.version += 1
        self.entries = base + step * (self.series % 5)
        text = b"".join(self.entry(line) for line in range(1, self.entries + 1))
        self.trailer_at = len(text)
        return text + self.trailer()

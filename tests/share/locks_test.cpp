// Region locks against real peers on real files: a python3 process holding
// a range with fcntl.lockf and a forked child holding one with an
// open-file-description lock; and the read-ahead of DosRead around them.
#include "share/sharing.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/host.h"
#include "support/temp_dir.h"

// ---- Counting what the platform asks of Linux --------------------------------
// The test binary's own fcntl and nanosleep stand before libc's (and before
// libfaketime's, when it is preloaded) and pass every call on unchanged.
// Armed for one descriptor, they count its lock requests and the sleeping
// time asked for, so that "60 attempts and 60 waits of 1000 ms" is counted,
// not inferred from a clock.

static std::atomic<int> CountedFd{-1};
static std::atomic<int> LockRequests{0};
static std::atomic<int64_t> SleptMs{0};
static std::function<void(int64_t)> OnSleep;  // called with the total slept so far

extern "C" int fcntl(int fd, int cmd, ...) {
  using Fcntl = int (*)(int, int, ...);
  static Fcntl real = reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, "fcntl"));
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);  // as glibc itself reads it, whatever cmd is
  va_end(args);
  bool lockCall = cmd == F_OFD_SETLK || cmd == F_SETLK;
  if (lockCall && fd == CountedFd && static_cast<struct flock*>(arg)->l_type != F_UNLCK) {
    ++LockRequests;
  }
  return real(fd, cmd, arg);
}

extern "C" int nanosleep(const struct timespec* request, struct timespec* remaining) {
  using Nanosleep = int (*)(const struct timespec*, struct timespec*);
  static Nanosleep real = reinterpret_cast<Nanosleep>(dlsym(RTLD_NEXT, "nanosleep"));
  if (CountedFd != -1) {
    SleptMs += request->tv_sec * 1000 + request->tv_nsec / 1000000;
    if (OnSleep) OnSleep(SleptMs);
  }
  return real(request, remaining);
}

static void CountFor(DosHandle handle) {
  LockRequests = 0;
  SleptMs = 0;
  CountedFd = handle;
}

namespace {

constexpr const char* Python = "/usr/bin/python3";
constexpr const char* Faketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// ---- Processes ------------------------------------------------------------------

int ExitCodeOf(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Runs python3 -c script with the arguments; its exit code.
int RunPython(const char* script, const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(Python), const_cast<char*>("-c"),
                            const_cast<char*>(script)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(Python, argv.data());
    _exit(127);
  }
  return ExitCodeOf(pid);
}

// Whether another process could lock [start, start + length) for writing
// right now: 0 when it could, 3 when a lock stood in its way.
const char* ProbeScript = R"(
import errno, fcntl, sys
f = open(sys.argv[1], 'r+b')
try:
    fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB, int(sys.argv[3]), int(sys.argv[2]))
except OSError as e:
    sys.exit(3 if e.errno in (errno.EACCES, errno.EAGAIN) else 4)
)";

constexpr int PeerLocks = 0, PeerBlocked = 3;

int ProbeLock(const std::string& path, int64_t start, int64_t length) {
  return RunPython(ProbeScript, {path, std::to_string(start), std::to_string(length)});
}

// A peer holds a range for writing until told to let go: it answers 'h'
// once it holds the range, and 'r' after a line from us once it has let go;
// at the end of its input it ends.
enum class PeerKind { PythonLockf, OfdChild };

struct Peer {
  pid_t Pid = -1;
  int To = -1, From = -1;
};

const char* PeerScript = R"(
import fcntl, sys
f = open(sys.argv[1], 'r+b')
start, length = int(sys.argv[2]), int(sys.argv[3])
fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB, length, start)
sys.stdout.write('h'); sys.stdout.flush()
sys.stdin.readline()
fcntl.lockf(f, fcntl.LOCK_UN, length, start)
sys.stdout.write('r'); sys.stdout.flush()
sys.stdin.read()
)";

[[noreturn]] void RunOfdPeer(const std::string& path, off_t start, off_t length, int in, int out) {
  int fd = open(path.c_str(), O_RDWR);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  if (fd < 0 || fcntl(fd, F_OFD_SETLK, &fl) != 0) _exit(1);
  char c = 'h';
  if (write(out, &c, 1) != 1) _exit(2);
  if (read(in, &c, 1) != 1) _exit(0);  // let go by ending
  fl.l_type = F_UNLCK;
  (void)fcntl(fd, F_OFD_SETLK, &fl);
  c = 'r';
  if (write(out, &c, 1) != 1) _exit(3);
  while (read(in, &c, 1) > 0) {
  }
  _exit(0);
}

// Waits for one byte from the peer; '?' when it ended without one. (No
// timeout: under libfaketime a poll's timeout would pass 120 times faster.)
char Hear(const Peer& peer) {
  char c = '?';
  return read(peer.From, &c, 1) == 1 ? c : '?';
}

void Tell(const Peer& peer) { (void)!write(peer.To, "\n", 1); }

Peer StartPeer(PeerKind kind, const std::string& path, off_t start, off_t length) {
  int to[2], from[2];
  if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return {};
  pid_t pid = fork();
  if (pid == 0 && kind == PeerKind::OfdChild) {
    close(to[1]);  // else the peer would never see the end of its input
    close(from[0]);
    RunOfdPeer(path, start, length, to[0], from[1]);
  }
  if (pid == 0) {
    dup2(to[0], 0);
    dup2(from[1], 1);
    std::string s = std::to_string(start), n = std::to_string(length);
    execl(Python, Python, "-c", PeerScript, path.c_str(), s.c_str(), n.c_str(), nullptr);
    _exit(127);
  }
  close(to[0]);
  close(from[1]);
  return {pid, to[1], from[0]};
}

// Lets the peer end; its exit code.
int StopPeer(Peer& peer) {
  close(peer.To);
  int code = ExitCodeOf(peer.Pid);
  close(peer.From);
  return code;
}

// ---- libfaketime ---------------------------------------------------------------------

// Runs the current test again in a child process under libfaketime's
// speed-up, so that 60 waits of a second pass in about half a second. True
// in the parent, which has then only to see the child pass.
bool RerunUnderFaketime() {
  if (std::getenv("PALVORN_LOCKS_UNDER_FAKETIME") != nullptr) return false;
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  pid_t pid = fork();
  if (pid == 0) {
    setenv("LD_PRELOAD", Faketime, 1);
    setenv("FAKETIME", "+0 x120", 1);
    setenv("PALVORN_LOCKS_UNDER_FAKETIME", "1", 1);
    const char* asan = std::getenv("ASAN_OPTIONS");  // a preload before the sanitizer's runtime
    std::string options = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    execl("/proc/self/exe", "unit_tests", filter.c_str(), nullptr);
    _exit(127);
  }
  EXPECT_EQ(ExitCodeOf(pid), 0) << "the run under libfaketime failed; its output is above";
  return true;
}

// ---- Fixtures --------------------------------------------------------------------------

struct LocksTest : testing::Test {
  TempDir Dir;
  std::string Path;
  void SetUp() override {
    Dir = EnterTempDir();
    Path = Dir.Path + "/FAREA.DAT";
    WriteFile(Path, std::string(4 * 1280, 'r'));
  }
  void TearDown() override {
    CountedFd = -1;
    OnSleep = nullptr;
    LeaveTempDir(Dir);
  }
  DosHandle OpenShared() {
    DosHandle h = 0xFFFF;
    EXPECT_EQ(DosOpen(Path, ShareDenyNone | AccessRead, &h), 0);
    return h;
  }
};

struct PeerLocksTest : LocksTest, testing::WithParamInterface<PeerKind> {};

INSTANTIATE_TEST_SUITE_P(Peers, PeerLocksTest,
                         testing::Values(PeerKind::PythonLockf, PeerKind::OfdChild),
                         [](const testing::TestParamInfo<PeerKind>& info) {
                           return info.param == PeerKind::PythonLockf ? "PythonLockf" : "OfdChild";
                         });

#define UNDER_FAKETIME()                                                       \
  do {                                                                         \
    if (access(Faketime, R_OK) != 0) GTEST_SKIP() << "libfaketime is missing"; \
    if (RerunUnderFaketime()) return;                                          \
  } while (0)

// The peer holds the second record; a lock that overlaps it by one byte
// waits through all its attempts.
TEST_P(PeerLocksTest, RangeHeldForEverGivesUpAfter60Attempts) {
  UNDER_FAKETIME();
  Peer peer = StartPeer(GetParam(), Path, 1280, 1280);
  ASSERT_EQ(Hear(peer), 'h');
  DosHandle h = OpenShared();
  CountFor(h);
  EXPECT_EQ(LockRegion(h, 2559, 10), DosLockViolation);
  EXPECT_EQ(LockRequests, 60);
  EXPECT_EQ(SleptMs, 60 * 1000) << "a second's wait after every attempt, the last included";
  CountedFd = -1;
  EXPECT_EQ(DosClose(h), 0);
  EXPECT_EQ(StopPeer(peer), 0);
}

TEST_P(PeerLocksTest, ReleaseDuringTheWaitsLetsTheLockSucceed) {
  UNDER_FAKETIME();
  Peer peer = StartPeer(GetParam(), Path, 1280, 1280);
  ASSERT_EQ(Hear(peer), 'h');
  DosHandle h = OpenShared();
  char released = '?';
  OnSleep = [&](int64_t slept) {
    if (slept < 3000 || released != '?') return;  // the end of the third wait
    Tell(peer);
    released = Hear(peer);
  };
  CountFor(h);
  EXPECT_EQ(LockRegion(h, 1280, 1280), 0);
  EXPECT_EQ(released, 'r');
  EXPECT_EQ(LockRequests, 4);
  EXPECT_EQ(SleptMs, 3000);
  CountedFd = -1;
  EXPECT_EQ(ProbeLock(Path, 1280, 1280), PeerBlocked) << "the lock is now ours";
  UnlockRegion(h, 1280, 1280);
  EXPECT_EQ(ProbeLock(Path, 1280, 1280), PeerLocks);
  EXPECT_EQ(DosClose(h), 0);
  EXPECT_EQ(StopPeer(peer), 0);
}

TEST_P(PeerLocksTest, NeighbouringRangesDoNotWait) {
  UNDER_FAKETIME();
  Peer peer = StartPeer(GetParam(), Path, 1280, 1280);
  ASSERT_EQ(Hear(peer), 'h');
  DosHandle h = OpenShared();
  CountFor(h);
  EXPECT_EQ(LockRegion(h, 0, 1280), 0);
  EXPECT_EQ(LockRegion(h, 2560, 1280), 0);
  EXPECT_EQ(LockRequests, 2);
  EXPECT_EQ(SleptMs, 0);
  UnlockRegion(h, 0, 1280);
  UnlockRegion(h, 2560, 1280);
  CountedFd = -1;
  EXPECT_EQ(DosClose(h), 0);
  EXPECT_EQ(StopPeer(peer), 0);
}

struct Probe {
  int64_t Start, Length;
  int Expected;
};

void ExpectProbes(const std::string& path, std::initializer_list<Probe> probes, const char* what) {
  for (const Probe& p : probes) {
    EXPECT_EQ(ProbeLock(path, p.Start, p.Length), p.Expected)
        << what << ": byte " << p.Start << " + " << p.Length;
  }
}

// palvorn's locks hold a peer back over exactly their span, and only while
// they are held.
TEST_F(LocksTest, OwnLocksStopAPeerOverTheirSpan) {
  WriteFile(Dir.Path + "/UTIL.BBS", std::string(300, 'u'));
  std::string list = Dir.Path + "/UTIL.BBS";
  TextFileBlock f;
  ASSERT_TRUE(OpenSharedText(f, list, AccessRead, ShareDenyNone));
  ASSERT_EQ(LockWholeFile(f), 0);
  DosHandle other = 0;  // another handle of the same file, closed while the lock is held
  ASSERT_EQ(DosOpen(list, 0, &other), 0);
  ASSERT_EQ(DosClose(other), 0);
  ExpectProbes(list,
               {{0, 1, PeerBlocked},
                {299, 1, PeerBlocked},
                {300, 5000, PeerBlocked},
                {999999998, 1, PeerBlocked},
                {999999999, 1, PeerLocks}},
               "whole file held");
  UnlockWholeFile(f);
  ExpectProbes(list, {{0, 0, PeerLocks}}, "whole file let go");
  ASSERT_EQ(CloseText(f), 0);

  RecordFile areas;
  ASSERT_TRUE(OpenSharedRecordFile(areas, Path, 1280, AccessRead, ShareDenyNone));
  ASSERT_EQ(LockRegion(RecordFileHandle(areas), 1280, 1280), 0);
  ExpectProbes(Path,
               {{1279, 1, PeerLocks},
                {1280, 1, PeerBlocked},
                {2559, 1, PeerBlocked},
                {2560, 1, PeerLocks},
                {0, 0, PeerBlocked}},
               "record held");
  UnlockRegion(RecordFileHandle(areas), 1280, 1280);
  ExpectProbes(Path, {{0, 0, PeerLocks}}, "record let go");
  EXPECT_EQ(DosClose(RecordFileHandle(areas)), 0);
}

// A child locks the first record, leaves a grandchild holding a copy of its
// descriptor (so that its open file, and with it an OFD lock, outlives it)
// and then ends one way or another. Only the ways out through HostExit
// release the lock; a bare _exit shows that the test could tell.
enum class WayOut { HostExit, BreakInAWait, TermInAWait, BareExit };

struct WayOutCase {
  WayOut Way;
  int ExitCode;
  int PeerAfterwards;
};

TEST_F(LocksTest, EveryWayOutReleasesTheLock) {
  const WayOutCase cases[] = {{WayOut::HostExit, 1, PeerLocks},
                              {WayOut::BreakInAWait, 255, PeerLocks},
                              {WayOut::TermInAWait, 128 + SIGTERM, PeerLocks},
                              {WayOut::BareExit, 7, PeerBlocked}};
  for (const WayOutCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Way));
    Peer other = StartPeer(PeerKind::OfdChild, Path, 2560, 1280);  // what the child waits on
    ASSERT_EQ(Hear(other), 'h');
    int ready[2], keep[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(keep), 0);
    pid_t child = fork();
    if (child == 0) {
      close(ready[0]);
      close(keep[1]);
      HostStart();
      DosHandle h = 0;
      if (DosOpen(Path, ShareDenyNone | AccessRead, &h) != 0 || LockRegion(h, 0, 1280) != 0) _exit(50);
      if (fork() == 0) {  // the grandchild: keeps the descriptor until told
        char byte;
        while (read(keep[0], &byte, 1) > 0) {
        }
        _exit(0);
      }
      close(keep[0]);
      (void)!write(ready[1], "l", 1);
      if (c.Way == WayOut::HostExit) HostExit(1);
      if (c.Way == WayOut::BareExit) _exit(7);
      (void)LockRegion(h, 2560, 1280);  // waits for the signal
      _exit(51);
    }
    close(ready[1]);
    close(keep[0]);
    char locked = '?';
    ASSERT_EQ(read(ready[0], &locked, 1), 1);
    if (c.Way == WayOut::BreakInAWait || c.Way == WayOut::TermInAWait) {
      usleep(50000);
      kill(child, c.Way == WayOut::BreakInAWait ? SIGINT : SIGTERM);
    }
    EXPECT_EQ(ExitCodeOf(child), c.ExitCode);
    EXPECT_EQ(ProbeLock(Path, 0, 1280), c.PeerAfterwards);
    close(keep[1]);  // the grandchild ends
    close(ready[0]);
    EXPECT_EQ(StopPeer(other), 0);
  }
}

// ---- The read-ahead of DosRead ---------------------------------------------------------

// Bytes that differ from block to block, so that bytes from the wrong
// position cannot pass for the right ones.
std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977 + seed) & 0xFF);
  return bytes;
}

// The file as DOS would show it, and the handle's position in it.
struct Model {
  std::string Bytes;
  size_t Position = 0;
};

void ExpectRead(DosHandle h, Model& m, uint16_t count, const std::string& step) {
  std::string got(count, '\0');
  uint16_t n = 0;
  ASSERT_EQ(DosRead(h, got.data(), count, &n), 0) << step;
  got.resize(n);
  std::string expected = m.Position < m.Bytes.size() ? m.Bytes.substr(m.Position, count) : "";
  EXPECT_TRUE(got == expected) << step << ": " << n << " bytes at " << m.Position;
  m.Position += n;
}

void ExpectSeek(DosHandle h, Model& m, int32_t offset, SeekFrom from, const std::string& step) {
  uint32_t position = 0;
  ASSERT_EQ(DosSeek(h, offset, from, &position), 0) << step;
  m.Position = static_cast<size_t>((from == SeekFrom::End ? int64_t(m.Bytes.size()) : 0) + offset);
  EXPECT_EQ(position, m.Position) << step;
}

void ExpectWrite(DosHandle h, Model& m, const std::string& bytes, const std::string& step) {
  ASSERT_EQ(DosWrite(h, bytes.data(), static_cast<uint16_t>(bytes.size())), 0) << step;
  if (bytes.empty()) {
    m.Bytes.resize(m.Position);  // a zero-byte write cuts the file here
    return;
  }
  if (m.Bytes.size() < m.Position + bytes.size()) m.Bytes.resize(m.Position + bytes.size());
  m.Bytes.replace(m.Position, bytes.size(), bytes);
  m.Position += bytes.size();
}

// A window hands out the bytes at the position, up to most of them and
// never more than the read-ahead holds; 0 at the end of the file.
void ExpectWindow(DosHandle h, Model& m, uint32_t most, const std::string& step) {
  const uint8_t* bytes = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(DosReadWindow(h, most, &bytes, &n), 0) << step;
  size_t left = m.Position < m.Bytes.size() ? m.Bytes.size() - m.Position : 0;
  EXPECT_LE(n, most) << step;
  EXPECT_TRUE(n > 0 || left == 0 || most == 0) << step << ": nothing handed out at " << m.Position;
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(bytes), n) == m.Bytes.substr(m.Position, n))
      << step << ": " << n << " bytes at " << m.Position;
  m.Position += n;
}

TEST_F(LocksTest, WindowsAndReadsFollowTheSamePosition) {
  std::string path = Dir.Path + "/UTIL.BBS";
  Model m{Pattern(400000, 6)}, other{Pattern(1000, 7)};
  WriteFile(path, m.Bytes);
  WriteFile(Dir.Path + "/B.BBS", other.Bytes);
  DosHandle h = 0, b = 0;
  ASSERT_EQ(DosOpen(path, 2, &h), 0);
  ASSERT_EQ(DosOpen(Dir.Path + "/B.BBS", 0, &b), 0);
  ExpectRead(h, m, 128, "a read first");
  ExpectWindow(h, m, 1u << 20, "a window of what the read-ahead holds");
  ExpectWindow(h, m, 100, "a window of at most 100");
  ExpectRead(h, m, 128, "a read after the windows");
  ExpectWindow(h, m, 1u << 20, "the rest of the read-ahead");
  ExpectRead(b, other, 128, "a read of another file");
  ExpectWindow(h, m, 1u << 20, "a window after the other file's read");
  ASSERT_EQ(DosLock(h, 0, 10), 0);
  ExpectWindow(h, m, 5000, "a window after a lock");
  ASSERT_EQ(DosUnlock(h, 0, 10), 0);
  ExpectWrite(h, m, "WXYZ", "a write between windows");
  ExpectWindow(h, m, 5000, "a window after a write");
  ExpectSeek(h, m, -300, SeekFrom::End, "a seek near the end");
  ExpectWindow(h, m, 1u << 20, "the last 300 bytes");
  ExpectWindow(h, m, 1u << 20, "at the end");
  ExpectSeek(h, m, 0, SeekFrom::Start, "back to the start");
  for (int i = 0; i < 10 && !HasFailure(); ++i) ExpectWindow(h, m, 1u << 20, "window by window");
  EXPECT_EQ(m.Position, m.Bytes.size());
  ASSERT_EQ(DosClose(h), 0);
  ASSERT_EQ(DosClose(b), 0);
  EXPECT_TRUE(ReadFile(path) == m.Bytes);
}

TEST_F(LocksTest, ReadAheadFollowsTheLogicalPosition) {
  std::string path = Dir.Path + "/UTIL.BBS";
  Model m{Pattern(200000, 0)};
  WriteFile(path, m.Bytes);
  DosHandle h = 0;
  ASSERT_EQ(DosOpen(path, 2, &h), 0);
  for (int i = 0; i < 3; ++i) ExpectRead(h, m, 128, "first reads");
  ASSERT_EQ(DosLock(h, 0, 10), 0);
  ExpectRead(h, m, 128, "after a lock");
  ASSERT_EQ(DosUnlock(h, 0, 10), 0);
  ExpectRead(h, m, 128, "after an unlock");
  ExpectWrite(h, m, "WXYZ", "a write between reads");
  ExpectRead(h, m, 128, "after a write");
  ExpectSeek(h, m, 70000, SeekFrom::Start, "a seek");
  ExpectRead(h, m, 128, "after a seek");
  ExpectRead(h, m, 1280, "a record read");
  ExpectRead(h, m, 128, "after a record read");
  ExpectSeek(h, m, -100, SeekFrom::End, "a seek from the end");
  ExpectRead(h, m, 128, "the last 100 bytes");
  ExpectRead(h, m, 128, "at the end");
  ExpectSeek(h, m, 0, SeekFrom::Start, "back to the start");
  for (int i = 0; i < 600; ++i) ExpectRead(h, m, 128, "past the first 64 KiB");
  ExpectWrite(h, m, "", "a cut between reads");
  ExpectSeek(h, m, 0, SeekFrom::End, "the end after the cut");
  EXPECT_EQ(m.Position, 600u * 128);
  ASSERT_EQ(DosClose(h), 0);
  EXPECT_TRUE(ReadFile(path) == m.Bytes);
}

// Reads of the sizes the read-ahead serves (a refill's 128, shorter and
// longer ones), shifted by a first read so that the end of a read-ahead
// falls inside a read, just after it or just before it, and with reads of
// a second file in between: each read gets the bytes at its handle's
// position, up to the end of the file.
TEST_F(LocksTest, ReadsOfAnySizeAcrossTheEndsOfTheReadAhead) {
  struct Case {
    uint16_t First, Size;
  };
  static const Case Cases[] = {{0, 128}, {1, 128}, {127, 128}, {64, 128}, {0, 127},
                               {3, 129}, {0, 1},   {5, 1023},  {0, 0}};
  for (const Case& c : Cases) {
    std::string step = std::to_string(c.First) + ", then " + std::to_string(c.Size);
    Model a{Pattern(300000, 4)}, b{Pattern(140000, 5)};
    WriteFile(Dir.Path + "/A.BBS", a.Bytes);
    WriteFile(Dir.Path + "/B.BBS", b.Bytes);
    DosHandle ha = 0, hb = 0;
    ASSERT_EQ(DosOpen(Dir.Path + "/A.BBS", 0, &ha), 0);
    ASSERT_EQ(DosOpen(Dir.Path + "/B.BBS", 0, &hb), 0);
    ExpectRead(ha, a, c.First, step + ": the first read");
    size_t reads = c.Size == 0 ? 10 : a.Bytes.size() / c.Size + 2;
    for (size_t i = 0; i < reads && !HasFailure(); ++i) {
      ExpectRead(ha, a, c.Size, step + ": A");
      if (i % 500 == 499) ExpectRead(hb, b, c.Size, step + ": B between");
    }
    if (c.Size != 0) {
      EXPECT_EQ(a.Position, a.Bytes.size()) << step;
    }
    ASSERT_EQ(DosClose(ha), 0);
    ASSERT_EQ(DosClose(hb), 0);
  }
}

// Bytes read ahead before a lock may have changed by the time it is held:
// the lock drops them, and the next read sees the file as it is.
TEST_F(LocksTest, ALockDropsWhatWasReadAhead) {
  std::string path = Dir.Path + "/UTIL.BBS";
  Model m{Pattern(10000, 1)};
  WriteFile(path, m.Bytes);
  DosHandle h = 0;
  ASSERT_EQ(DosOpen(path, ShareDenyNone | AccessRead, &h), 0);
  ExpectRead(h, m, 128, "before the change");
  std::string fresh = Pattern(128, 77);
  int writer = open(path.c_str(), O_WRONLY);
  ASSERT_EQ(pwrite(writer, fresh.data(), fresh.size(), 128), 128);
  close(writer);
  m.Bytes.replace(128, 128, fresh);
  ASSERT_EQ(DosLock(h, 0, WholeFileSpan), 0);
  ExpectRead(h, m, 128, "under the lock");
  ASSERT_EQ(DosUnlock(h, 0, WholeFileSpan), 0);
  ASSERT_EQ(DosClose(h), 0);
}

// Linux hands the next open the descriptor number just closed: what was
// read ahead for the old file must not be served for the new one.
TEST_F(LocksTest, ACloseDropsWhatWasReadAhead) {
  Model first{Pattern(5000, 2)}, second{Pattern(5000, 3)};
  WriteFile(Dir.Path + "/A.BBS", first.Bytes);
  WriteFile(Dir.Path + "/B.BBS", second.Bytes);
  DosHandle a = 0, b = 0;
  ASSERT_EQ(DosOpen(Dir.Path + "/A.BBS", 0, &a), 0);
  ExpectRead(a, first, 128, "the first file");
  ASSERT_EQ(DosClose(a), 0);
  ASSERT_EQ(DosOpen(Dir.Path + "/B.BBS", 0, &b), 0);
  ASSERT_EQ(b, a) << "the number is reused, or this tests nothing";
  ExpectRead(b, second, 128, "the second file");
  ASSERT_EQ(DosClose(b), 0);
}

}  // namespace

/* The tests' fixed clock for 32-bit Linux programs that keep time in 64
 * bits: Wine's 32-bit loader, which runs the 32-bit palvorn.exe. Debian's
 * libfaketime (0.9.10) stands in for the 32-bit time calls only, and that
 * loader's ntdll.so makes the 64-bit ones (__clock_gettime64, __select64,
 * ...), so under libfaketime a 32-bit palvorn.exe keeps the real clock and
 * its 60 waits take a real minute. Preloaded into the 32-bit processes
 * alone, this library answers those calls from the setting the tests give
 * libfaketime, FAKETIME="@1993-03-09 16:05:00" or "@... x120": the wall
 * clock stands there when the process starts and runs on from there, and
 * the waits of select pass, speed times faster. The other clocks stay real.
 * For the tests only; nothing that is shipped links or loads it. */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

/* The 64-bit forms of struct timespec and struct timeval, as the kernel and
 * glibc's 64-bit time calls take them. */
struct Timespec64 {
  int64_t sec, nsec;
};
struct Timeval64 {
  int64_t sec, usec;
};

static int64_t RealStart; /* the real clock when the process started, in ns */
static int64_t FakeStart; /* where the faked clock stood then, in ns; -1: real */
static double Speed = 1.0;

static int RealClock(clockid_t clock, struct Timespec64* t) {
  return (int)syscall(SYS_clock_gettime64, clock, t);
}

static int64_t Nanoseconds(const struct Timespec64* t) { return t->sec * 1000000000 + t->nsec; }

/* The setting: "@YYYY-MM-DD HH:MM:SS", in local time, then " xSPEED". */
__attribute__((constructor)) static void ReadSetting(void) {
  FakeStart = -1;
  const char* setting = getenv("FAKETIME");
  struct tm start;
  memset(&start, 0, sizeof start);
  if (setting == NULL || setting[0] != '@') return;
  const char* rest = strptime(setting + 1, "%Y-%m-%d %H:%M:%S", &start);
  if (rest == NULL) return;
  start.tm_isdst = -1;
  const char* speed = strstr(rest, " x");
  if (speed != NULL && atof(speed + 2) > 0) Speed = atof(speed + 2);
  struct Timespec64 now;
  if (RealClock(CLOCK_REALTIME, &now) != 0) return;
  RealStart = Nanoseconds(&now);
  FakeStart = (int64_t)mktime(&start) * 1000000000;
}

static int FakeWallClock(struct Timespec64* t) {
  struct Timespec64 now;
  if (RealClock(CLOCK_REALTIME, &now) != 0) return -1;
  if (FakeStart < 0) {
    *t = now;
    return 0;
  }
  int64_t ns = FakeStart + (int64_t)((double)(Nanoseconds(&now) - RealStart) * Speed);
  t->sec = ns / 1000000000;
  t->nsec = ns % 1000000000;
  return 0;
}

int __clock_gettime64(clockid_t clock, struct Timespec64* t) {
  if (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE) return FakeWallClock(t);
  return RealClock(clock, t);
}

int __gettimeofday64(struct Timeval64* tv, void* zone) {
  (void)zone;
  struct Timespec64 t;
  if (FakeWallClock(&t) != 0) return -1;
  if (tv != NULL) *tv = (struct Timeval64){t.sec, t.nsec / 1000};
  return 0;
}

int64_t __time64(int64_t* result) {
  struct Timespec64 t;
  if (FakeWallClock(&t) != 0) return -1;
  if (result != NULL) *result = t.sec;
  return t.sec;
}

/* Wine's Sleep is select with a timeout, until the wall clock has passed
 * the end: the timeout passes speed times faster, as the clock does. */
int __select64(int count, void* reads, void* writes, void* faults, struct Timeval64* timeout) {
  struct Timespec64 wait, *waiting = NULL;
  if (timeout != NULL) {
    int64_t ns = (int64_t)((double)(timeout->sec * 1000000000 + timeout->usec * 1000) / Speed);
    wait = (struct Timespec64){ns / 1000000000, ns % 1000000000};
    waiting = &wait;
  }
  return (int)syscall(SYS_pselect6_time64, count, reads, writes, faults, waiting, NULL);
}

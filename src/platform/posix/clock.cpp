// Clock readings and sleeping.

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform.h"
#include "timeconv.h"

namespace {

timespec clockNow(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return ts;
}

WORD millisecondsOf(const timespec& ts) { return static_cast<WORD>(ts.tv_nsec / 1'000'000); }

}  // namespace

DWORD GetTickCount() {
  const timespec ts = clockNow(CLOCK_MONOTONIC);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000u;
  return static_cast<DWORD>(ms);  // wraps after 49.7 days, as the platform's counter does
}

void GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  const timespec ts = clockNow(CLOCK_REALTIME);
  *lpSystemTime = posix::systemTimeFromUnix(ts.tv_sec, millisecondsOf(ts));
}

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  const timespec ts = clockNow(CLOCK_REALTIME);
  tm parts{};
  const long offset = localtime_r(&ts.tv_sec, &parts) != nullptr ? parts.tm_gmtoff : 0;
  *lpSystemTime = posix::systemTimeFromUnix(static_cast<int64_t>(ts.tv_sec) + offset, millisecondsOf(ts));
}

// Plain nanosleep, so that a faked clock (faketime) can scale the wait too.
void Sleep(DWORD dwMilliseconds) {
  timespec left{static_cast<time_t>(dwMilliseconds / 1000u), static_cast<long>(dwMilliseconds % 1000u) * 1'000'000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Date pictures, in the platform's picture language: letter runs stand for
// fields, text in single quotes is literal ('' inside quotes is one quote, an
// unclosed quote runs to the end), every other character is copied. Names
// come from the C library for the environment's LC_TIME. And the time of day.
#include <langinfo.h>
#include <locale.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>

#include "calendar.h"
#include "internal.h"
#include "timeconv.h"

namespace {

// Counts every character and stores those that fit; the caller decides
// from the count whether the text with its terminator had room.
struct Output {
  WCHAR* buffer;
  int room;
  int count;
};

void put(Output& out, WCHAR c) {
  if (out.count < out.room) out.buffer[out.count] = c;
  ++out.count;
}

void put(Output& out, const WCHAR* text) {
  for (; *text != L'\0'; ++text) put(out, *text);
}

void putNumber(Output& out, unsigned value, bool twoDigits) {
  WCHAR digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<WCHAR>(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (twoDigits && n < 2) digits[n++] = L'0';
  while (n > 0) put(out, digits[--n]);
}

// The locale that LC_TIME names in the environment, as setlocale would pick it.
const char* timeLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

// Names of one locale, decoded with the character set of that same locale.
struct TimeNames {
  locale_t locale = nullptr;
  TimeNames() {
    locale = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, timeLocaleName(), nullptr);
    if (locale == nullptr) locale = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "C", nullptr);
  }
  ~TimeNames() {
    if (locale != nullptr) freelocale(locale);
  }
  TimeNames(const TimeNames&) = delete;
  TimeNames& operator=(const TimeNames&) = delete;

  void put(Output& out, nl_item item, const WCHAR* fallback) const {
    const char* text = locale != nullptr ? nl_langinfo_l(item, locale) : "";
    if (text == nullptr || *text == '\0') {
      ::put(out, fallback);
      return;
    }
    const locale_t previous = uselocale(locale);
    mbstate_t state{};
    size_t left = strlen(text);
    while (left > 0) {
      wchar_t c = 0;
      size_t used = mbrtowc(&c, text, left, &state);
      if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2)) {
        c = static_cast<wchar_t>(0xFFFD);
        used = 1;
        state = mbstate_t{};
      } else if (used == 0) {
        break;
      }
      ::put(out, c);
      text += used;
      left -= used;
    }
    uselocale(previous);
  }
};

// Loaded on the first name a picture asks for.
struct LazyNames {
  std::optional<TimeNames> names;
  const TimeNames& get() {
    if (!names) names.emplace();
    return *names;
  }
};

int runLength(const WCHAR* p) {
  int n = 1;
  while (p[n] == p[0]) ++n;
  return n;
}

// Expands a picture; handle(letter, run, out) returns false for a letter
// that is no field, which is then copied like any other character.
template <typename Handler>
void expand(const WCHAR* picture, Output& out, Handler&& handle) {
  const WCHAR* p = picture;
  while (*p != L'\0') {
    if (*p == L'\'') {
      ++p;
      while (*p != L'\0') {
        if (*p == L'\'') {
          if (p[1] != L'\'') break;
          ++p;
        }
        put(out, *p++);
      }
      if (*p == L'\0') return;
      ++p;
      continue;
    }
    const int run = runLength(p);
    if (handle(*p, run, out)) {
      p += run;
    } else {
      put(out, *p++);
    }
  }
}

int finish(Output& out) {
  const int needed = out.count + 1;
  if (out.room == 0) return needed;
  if (needed > out.room) {
    return posix::fail(ERROR_INSUFFICIENT_BUFFER, 0);
  }
  out.buffer[out.count] = L'\0';
  return needed;
}

bool badRoom(const WCHAR* buffer, int room) {
  if (room < 0 || (buffer == nullptr && room != 0)) {
    return posix::fail(ERROR_INVALID_PARAMETER, true);
  }
  return false;
}

const WCHAR* const kDays[7] = {L"Sunday", L"Monday", L"Tuesday", L"Wednesday", L"Thursday", L"Friday", L"Saturday"};
const WCHAR* const kMonths[12] = {L"January", L"February", L"March",     L"April",   L"May",      L"June",
                                  L"July",    L"August",   L"September", L"October", L"November", L"December"};

// A day or month as its number (one or two letters) or its name, short
// (three letters) or full: the locale's, else the English one.
void putDayOrMonth(Output& out, int run, unsigned number, int shortItem, int fullItem, const WCHAR* english,
                   LazyNames& names) {
  if (run <= 2) {
    putNumber(out, number, run == 2);
    return;
  }
  const WCHAR shortName[4] = {english[0], english[1], english[2], L'\0'};
  names.get().put(out, static_cast<nl_item>(run == 3 ? shortItem : fullItem), run == 3 ? shortName : english);
}

// The time given, or the present local time when none is.
SYSTEMTIME givenOrNow(const SYSTEMTIME* given) {
  SYSTEMTIME time{};
  if (given != nullptr) {
    time = *given;
  } else {
    GetLocalTime(&time);
  }
  return time;
}

}  // namespace

int GetDateFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCWSTR lpFormat, LPWSTR lpDateStr,
                   int cchDate) {
  // The names are the environment's and the picture is the caller's.
  if (Locale != 0 || dwFlags != 0) return posix::refuse("GetDateFormatW", 0);
  if (badRoom(lpDateStr, cchDate)) return 0;
  const SYSTEMTIME date = givenOrNow(lpDate);
  if (!posix::validDate(date)) {
    return posix::fail(ERROR_INVALID_PARAMETER, 0);
  }
  // The day of week given is not trusted: names are those of the date itself.
  const int weekday = posix::dayOfWeek(posix::daysFromCivil(date.wYear, date.wMonth, date.wDay));
  LazyNames names;
  Output out{lpDateStr, cchDate, 0};
  expand(lpFormat != nullptr ? lpFormat : L"M/d/yyyy", out, [&](WCHAR letter, int run, Output& o) {
    switch (letter) {
      case L'd':
        putDayOrMonth(o, run, date.wDay, ABDAY_1 + weekday, DAY_1 + weekday, kDays[weekday], names);
        return true;
      case L'M':
        putDayOrMonth(o, run, date.wMonth, ABMON_1 + date.wMonth - 1, MON_1 + date.wMonth - 1, kMonths[date.wMonth - 1],
                      names);
        return true;
      case L'y':
        if (run <= 2) {
          putNumber(o, date.wYear % 100u, true);
        } else {
          putNumber(o, date.wYear, false);
        }
        return true;
      case L'g':
        // Each letter of the run names the era once.
        for (int i = 0; i < run; ++i) put(o, L"AD");
        return true;
      default:
        return false;
    }
  });
  return finish(out);
}

// The time of day as HH:MM:SS, on the 24-hour clock; no picture is taken.
int GetTimeFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCWSTR lpFormat, LPWSTR lpTimeStr,
                   int cchTime) {
  if (Locale != LOCALE_USER_DEFAULT || dwFlags != TIME_FORCE24HOURFORMAT || lpFormat != nullptr) {
    return posix::refuse("GetTimeFormatW", 0);
  }
  if (badRoom(lpTimeStr, cchTime)) return 0;
  const SYSTEMTIME time = givenOrNow(lpTime);
  if (time.wHour > 23 || time.wMinute > 59 || time.wSecond > 59 || time.wMilliseconds > 999) {
    return posix::fail(ERROR_INVALID_PARAMETER, 0);
  }
  Output out{lpTimeStr, cchTime, 0};
  putNumber(out, time.wHour, true);
  put(out, L':');
  putNumber(out, time.wMinute, true);
  put(out, L':');
  putNumber(out, time.wSecond, true);
  return finish(out);
}

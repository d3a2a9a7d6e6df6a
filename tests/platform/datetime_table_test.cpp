// Date pictures and time conversions, checked against the same expected
// values on our layer and on the platform itself. Name rows expect the
// English names of an environment without a language (LC_TIME=C).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform_own.h"
#include "platform_support.h"

namespace {

SYSTEMTIME dateOf(WORD year, WORD month, WORD day, WORD dayOfWeek = 0) {
  SYSTEMTIME st = systemTime(year, month, day, 13, 5, 9);
  st.wDayOfWeek = dayOfWeek;
  return st;
}

class DateFormat : public ::testing::Test {
 protected:
  // Names follow LC_TIME on POSIX; elsewhere these variables change nothing.
  void SetUp() override {
    static char noAll[] = "LC_ALL=";
    static char timeC[] = "LC_TIME=C";
    putenv(noAll);
    putenv(timeC);
  }
};

struct PictureRow {
  const wchar_t* picture;
  SYSTEMTIME date;
  const wchar_t* expected;
};

TEST_F(DateFormat, PicturesGiveTheTextAndItsCount) {
  const PictureRow rows[] = {
      {L"yyMMdd", dateOf(2026, 3, 22), L"260322"},
      {L"ddMMyy", dateOf(2026, 3, 22), L"220326"},
      {L"d", dateOf(2026, 3, 5), L"5"},
      {L"dd", dateOf(2026, 3, 5), L"05"},
      {L"ddd", dateOf(2026, 3, 5), L"Thu"},
      {L"dddd", dateOf(2026, 3, 5), L"Thursday"},
      {L"dddddd", dateOf(2026, 3, 5), L"Thursday"},
      {L"M", dateOf(2026, 3, 5), L"3"},
      {L"MM", dateOf(2026, 3, 5), L"03"},
      {L"MMM", dateOf(2026, 3, 5), L"Mar"},
      {L"MMMM", dateOf(2026, 3, 5), L"March"},
      {L"MMMMMMM", dateOf(2026, 3, 5), L"March"},
      {L"y", dateOf(2005, 1, 2), L"05"},
      {L"yy", dateOf(2005, 1, 2), L"05"},
      {L"yyy", dateOf(2005, 1, 2), L"2005"},
      {L"yyyy", dateOf(2005, 1, 2), L"2005"},
      {L"yyyyyyy", dateOf(2005, 1, 2), L"2005"},
      {L"yyyy", dateOf(30827, 12, 31), L"30827"},
      {L"ddd yy", dateOf(1601, 1, 1), L"Mon 01"},
      {L"g", dateOf(2026, 3, 22), L"AD"},
      {L"gg", dateOf(2026, 3, 22), L"ADAD"},
      {L"ggg", dateOf(2026, 3, 22), L"ADADAD"},
      // The day of week handed in plays no part.
      {L"dddd", dateOf(2026, 3, 22, 5), L"Sunday"},
      {L"dddd, d MMMM yyyy", dateOf(2024, 2, 29), L"Thursday, 29 February 2024"},
      {L"ddd dddd", dateOf(2026, 3, 23), L"Mon Monday"},
      {L"ddd dddd", dateOf(2026, 3, 24), L"Tue Tuesday"},
      {L"ddd dddd", dateOf(2026, 3, 25), L"Wed Wednesday"},
      {L"ddd dddd", dateOf(2026, 3, 27), L"Fri Friday"},
      {L"ddd dddd", dateOf(2026, 3, 28), L"Sat Saturday"},
      {L"MMM MMMM", dateOf(2026, 1, 1), L"Jan January"},
      {L"MMM MMMM", dateOf(2026, 2, 1), L"Feb February"},
      {L"MMM MMMM", dateOf(2026, 4, 1), L"Apr April"},
      {L"MMM MMMM", dateOf(2026, 5, 1), L"May May"},
      {L"MMM MMMM", dateOf(2026, 6, 1), L"Jun June"},
      {L"MMM MMMM", dateOf(2026, 7, 1), L"Jul July"},
      {L"MMM MMMM", dateOf(2026, 8, 1), L"Aug August"},
      {L"MMM MMMM", dateOf(2026, 9, 1), L"Sep September"},
      {L"MMM MMMM", dateOf(2026, 10, 1), L"Oct October"},
      {L"MMM MMMM", dateOf(2026, 11, 1), L"Nov November"},
      {L"MMM MMMM", dateOf(2026, 12, 1), L"Dec December"},
      // Letters of a time picture, and all others, are copied.
      {L"h:hh H m s t tt", dateOf(2026, 3, 22), L"h:hh H m s t tt"},
      {L"D-m-Y \\d %d", dateOf(2026, 3, 22), L"D-m-Y \\22 %22"},
      {L"dMy", dateOf(2026, 3, 22), L"22326"},
      {L"", dateOf(2026, 3, 22), L""},
      // Quotes: '' inside quotes is a quote, outside it is an empty quote;
      // an unclosed quote runs to the end.
      {L"'Ende' yyyy", dateOf(2026, 3, 22), L"Ende 2026"},
      {L"yyyy-MM-dd'T'", dateOf(2026, 3, 22), L"2026-03-22T"},
      {L"'it''s' d", dateOf(2026, 3, 22), L"it's 22"},
      {L"a''b", dateOf(2026, 3, 22), L"ab"},
      {L"x'y'z'd", dateOf(2026, 3, 22), L"xyzd"},
      {L"'a'b'c'd", dateOf(2026, 3, 22), L"abc22"},
      {L"ab'c''", dateOf(2026, 3, 22), L"abc'"},
      {L"'", dateOf(2026, 3, 22), L""},
  };
  for (const PictureRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "picture [" << std::wstring(row.picture) << "]");
    const int expectedCount = static_cast<int>(std::wstring(row.expected).size()) + 1;
    wchar_t buffer[64];
    EXPECT_EQ(GetDateFormatW(0, 0, &row.date, row.picture, buffer, 64), expectedCount);
    EXPECT_EQ(std::wstring(buffer), std::wstring(row.expected));
    EXPECT_EQ(GetDateFormatW(0, 0, &row.date, row.picture, nullptr, 0), expectedCount);
  }
}

TEST_F(DateFormat, TooSmallARoomFails) {
  const SYSTEMTIME date = dateOf(2026, 3, 22);
  wchar_t buffer[8];
  for (int room = 1; room <= 6; ++room) {
    SetLastError(0);
    EXPECT_EQ(GetDateFormatW(0, 0, &date, L"yyMMdd", buffer, room), 0) << room;
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << room;
  }
  EXPECT_EQ(GetDateFormatW(0, 0, &date, L"yyMMdd", buffer, 7), 7);
  EXPECT_EQ(std::wstring(buffer), L"260322");
}

TEST_F(DateFormat, InvalidDatesFail) {
  const SYSTEMTIME dates[] = {dateOf(2026, 0, 1),  dateOf(2026, 13, 1), dateOf(2026, 1, 0),
                              dateOf(2026, 1, 32), dateOf(2026, 4, 31), dateOf(1600, 12, 31)};
  for (const SYSTEMTIME& date : dates) {
    wchar_t buffer[16];
    SetLastError(0);
    EXPECT_EQ(GetDateFormatW(0, 0, &date, L"yyyyMMdd", buffer, 16), 0) << date.wYear << "-" << date.wMonth;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST(TimeFormat, PicturesOnBothClocks) {
  struct Row {
    const wchar_t* picture;
    WORD hour;
    const wchar_t* forced24;
    const wchar_t* plain;
  };
  const Row rows[] = {
      {L"H", 9, L"9", L"9"},
      {L"HHH", 9, L"09", L"09"},
      {L"h", 0, L"0", L"12"},
      {L"h", 13, L"13", L"1"},
      {L"hh", 13, L"13", L"01"},
      {L"hh", 12, L"12", L"12"},
      {L"m:mm s:ss", 9, L"5:05 7:07", L"5:05 7:07"},
      {L"t tt ttt", 0, L"A AM AM", L"A AM AM"},
      {L"t tt", 12, L"P PM", L"P PM"},
      {L"'h''s' d M y", 9, L"h's d M y", L"h's d M y"},
      {L"HH:mm:ss", 23, L"23:05:07", L"23:05:07"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "picture [" << std::wstring(row.picture) << "] hour " << row.hour);
    SYSTEMTIME time = dateOf(2026, 3, 22);
    time.wHour = row.hour;
    time.wMinute = 5;
    time.wSecond = 7;
    wchar_t buffer[32];
    // Our layer takes no picture: it refuses one (the contract's test).
    if (kOurLayer) continue;
    EXPECT_EQ(GetTimeFormatW(0, TIME_FORCE24HOURFORMAT, &time, row.picture, buffer, 32),
              static_cast<int>(std::wstring(row.forced24).size()) + 1);
    EXPECT_EQ(std::wstring(buffer), row.forced24);
    EXPECT_GT(GetTimeFormatW(0, 0, &time, row.picture, buffer, 32), 0);
    EXPECT_EQ(std::wstring(buffer), row.plain);
  }
  SYSTEMTIME late = dateOf(2026, 3, 22);
  late.wHour = 24;
  wchar_t buffer[32];
  SetLastError(0);
  const LCID locale = LOCALE_USER_DEFAULT;
  const DWORD flags = TIME_FORCE24HOURFORMAT;
  EXPECT_EQ(GetTimeFormatW(locale, flags, &late, kOurLayer ? nullptr : L"HH", buffer, 32), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  late.wHour = 23;
  EXPECT_EQ(GetTimeFormatW(locale, flags, &late, kOurLayer ? nullptr : L"HH:mm:ss", buffer, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(TimeConversion, CalendarTimesAndTicksRoundTrip) {
  struct Row {
    SYSTEMTIME time;
    uint64_t ticks;
    WORD dayOfWeek;
  };
  SYSTEMTIME spring = dateOf(2026, 3, 22);
  spring.wMilliseconds = 250;
  SYSTEMTIME last = dateOf(30827, 12, 31);
  last.wHour = 23;
  last.wMinute = 59;
  last.wSecond = 59;
  last.wMilliseconds = 999;
  SYSTEMTIME first = dateOf(1601, 1, 1);
  first.wHour = first.wMinute = first.wSecond = 0;
  const Row rows[] = {
      {first, 0, 1},
      {spring, (static_cast<uint64_t>(31242748) << 32) | 2195330592u, 0},
      {last, (static_cast<uint64_t>(2147431924) << 32) | 4033632496u, 5},
  };
  for (const Row& row : rows) {
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&row.time, &ft)) << row.time.wYear;
    EXPECT_EQ(ticksOf(ft), row.ticks);
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, row.time.wYear);
    EXPECT_EQ(back.wMonth, row.time.wMonth);
    EXPECT_EQ(back.wDay, row.time.wDay);
    EXPECT_EQ(back.wDayOfWeek, row.dayOfWeek);
    EXPECT_EQ(back.wHour, row.time.wHour);
    EXPECT_EQ(back.wMinute, row.time.wMinute);
    EXPECT_EQ(back.wSecond, row.time.wSecond);
    EXPECT_EQ(back.wMilliseconds, row.time.wMilliseconds);
  }
}

TEST(TimeConversion, AddingADayCrossesMonthsYearsAndLeapDays) {
  struct Row {
    SYSTEMTIME from;
    WORD year, month, day;
  };
  const Row rows[] = {
      {dateOf(2024, 2, 28), 2024, 2, 29}, {dateOf(2026, 2, 28), 2026, 3, 1},  {dateOf(2100, 2, 28), 2100, 3, 1},
      {dateOf(2000, 2, 28), 2000, 2, 29}, {dateOf(2026, 12, 31), 2027, 1, 1}, {dateOf(2026, 1, 31), 2026, 2, 1},
  };
  for (const Row& row : rows) {
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&row.from, &ft));
    const FILETIME next = fileTimeOf(ticksOf(ft) + kTicksPerDay);
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&next, &st));
    EXPECT_EQ(st.wYear, row.year);
    EXPECT_EQ(st.wMonth, row.month);
    EXPECT_EQ(st.wDay, row.day);
    EXPECT_EQ(st.wHour, 13);
  }
}

TEST(TimeConversion, InvalidFieldsAndTicksFail) {
  auto with = [](SYSTEMTIME st, WORD SYSTEMTIME::*field, WORD value) {
    st.*field = value;
    return st;
  };
  const SYSTEMTIME base = dateOf(2026, 1, 1);
  const SYSTEMTIME invalid[] = {
      with(base, &SYSTEMTIME::wMonth, 0),
      with(base, &SYSTEMTIME::wMonth, 13),
      with(base, &SYSTEMTIME::wDay, 0),
      with(base, &SYSTEMTIME::wDay, 32),
      dateOf(2026, 4, 31),
      dateOf(1600, 12, 31),
      with(base, &SYSTEMTIME::wHour, 24),
      with(base, &SYSTEMTIME::wMinute, 60),
      with(base, &SYSTEMTIME::wSecond, 60),
      with(base, &SYSTEMTIME::wMilliseconds, 1000),
  };
  for (const SYSTEMTIME& st : invalid) {
    FILETIME ft{0x1234, 0x5678};
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ft.dwLowDateTime, 0x1234u);
  }
  FILETIME ft{};
  const SYSTEMTIME oddWeekday = with(base, &SYSTEMTIME::wDayOfWeek, 9);
  EXPECT_TRUE(SystemTimeToFileTime(&oddWeekday, &ft));

  SYSTEMTIME st{};
  const FILETIME largest = fileTimeOf(0x7FFFFFFFFFFFFFFFull);
  ASSERT_TRUE(FileTimeToSystemTime(&largest, &st));
  EXPECT_EQ(st.wYear, 30828);
  EXPECT_EQ(st.wMonth, 9);
  EXPECT_EQ(st.wDay, 14);
  EXPECT_EQ(st.wDayOfWeek, 4);
  EXPECT_EQ(st.wMilliseconds, 477);
  for (uint64_t ticks : {0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull}) {
    const FILETIME beyond = fileTimeOf(ticks);
    SetLastError(0);
    EXPECT_FALSE(FileTimeToSystemTime(&beyond, &st));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

}  // namespace

#include <gtest/gtest.h>

#include <string>

#include "periods/date_text.h"
#include "periods/period_key.h"
#include "platform_own.h"
#include "platform_support.h"
#include "settings/copy_text.h"
#include "settings/settings.h"
#include "settings_guard.h"

namespace {

// Noon by default: the day stays the same in every zone within twelve hours.
SYSTEMTIME date(int year, int month, int day, int hour = 12) { return systemTime(year, month, day, hour); }

struct PictureGuard {
  SettingsGuard guard;
  PictureGuard(LPCWSTR list, LPCWSTR packer) {
    copyText(settings.listDatePicture, list);
    deriveSettings();
    copyText(settings.packerDatePicture, packer);
  }
};

std::wstring listText(const PeriodKey& key) {
  WCHAR text[32];
  formatListDate(key, text, 32);
  return text;
}
std::wstring packerText(const PeriodKey& key) {
  WCHAR text[32];
  formatPackerDate(key, text, 32);
  return text;
}
std::wstring nextText(const PeriodKey& key) {
  WCHAR text[32];
  formatNextPackerDate(key, text, 32);
  return text;
}

struct KeyCase {
  const wchar_t* listPicture;
  SYSTEMTIME time;
  PeriodKey key;
  const wchar_t* list;  // nullptr: the text is the platform's affair
  const wchar_t* first;
  const wchar_t* next;
};

const KeyCase keyCases[] = {
    // Day keys, the default pictures.
    {L"yyMMdd", date(2024, 3, 22), {22, 3, 2024}, L"240322", L"220324", L"230324"},
    {L"yyMMdd", date(2024, 1, 31), {31, 1, 2024}, L"240131", L"310124", L"010224"},
    {L"yyMMdd", date(2023, 2, 28), {28, 2, 2023}, L"230228", L"280223", L"010323"},
    {L"yyMMdd", date(2024, 2, 28), {28, 2, 2024}, L"240228", L"280224", L"290224"},
    {L"yyMMdd", date(2024, 2, 29), {29, 2, 2024}, L"240229", L"290224", L"010324"},
    {L"yyMMdd", date(2024, 12, 31), {31, 12, 2024}, L"241231", L"311224", L"010125"},
    {L"yyMMdd", date(2100, 2, 28), {28, 2, 2100}, L"000228", L"280200", L"010300"},
    // Month keys: the period starts on the 1st; December runs into the next year.
    {L"yyyyMM", date(2024, 3, 22), {0, 3, 2024}, L"202403", L"010324", L"010424"},
    {L"yyyyMM", date(2024, 12, 5), {0, 12, 2024}, L"202412", L"011224", L"010125"},
    // Year keys.
    {L"yyyy", date(2024, 7, 9), {0, 0, 2024}, L"2024", L"010124", L"010125"},
    // A day without a month starts from that day of January.
    {L"yyyydd", date(2024, 7, 5), {5, 0, 2024}, L"202405", L"050124", L"060124"},
    {L"yyyydd", date(2024, 3, 31), {31, 0, 2024}, L"202431", L"310124", L"010224"},
    // Only lower-case d and upper-case M count.
    {L"yyyy-mm-DD", date(2024, 3, 22), {0, 0, 2024}, nullptr, L"010124", L"010125"},
    // Quoted text counts: "Ende" holds a d.
    {L"'Ende' yyyy", date(2024, 3, 22), {22, 0, 2024}, L"Ende 2024", L"220124", L"230124"},
    {L"'Monat' yyyy", date(2024, 3, 22), {0, 3, 2024}, L"Monat 2024", L"010324", L"010424"},
    // No year in the picture, still a year in the key.
    {L"MMdd", date(2023, 3, 22), {22, 3, 2023}, L"0322", L"220323", L"230323"},
};

TEST(Periods, KeysAndDateTexts) {
  for (const KeyCase& c : keyCases) {
    PictureGuard guard(c.listPicture, L"ddMMyy");
    SCOPED_TRACE(testing::Message() << "picture " << std::wstring(c.listPicture).c_str() << " " << c.time.wYear << "-"
                                    << c.time.wMonth << "-" << c.time.wDay);
    const PeriodKey key = keyFromTime(c.time);
    EXPECT_EQ(key.day, c.key.day);
    EXPECT_EQ(key.month, c.key.month);
    EXPECT_EQ(key.year, c.key.year);
    if (c.list != nullptr) {
      EXPECT_EQ(listText(key), c.list);
    }
    EXPECT_EQ(packerText(key), c.first);
    EXPECT_EQ(nextText(key), c.next);
  }
}

TEST(Periods, FileTimeGivesTheSameKeyAsItsCalendarTime) {
  PictureGuard guard(L"yyMMdd", L"ddMMyy");
  FILETIME time = {};
  const SYSTEMTIME late = date(2024, 3, 22, 23);
  ASSERT_TRUE(SystemTimeToFileTime(&late, &time));
  PeriodKey key = {};
  ASSERT_TRUE(keyFromTime(time, key));
  EXPECT_EQ(key.day, 22);
  EXPECT_EQ(key.month, 3);
  EXPECT_EQ(key.year, 2024);
  EXPECT_TRUE(keyMatches(key, time));
}

// Dates are kept by day number in a table of their own: days that share a
// slot must not share a date.
TEST(Periods, DaysFarApartKeepTheirOwnDates) {
  PictureGuard guard(L"yyMMdd", L"ddMMyy");
  const SYSTEMTIME base = date(2024, 3, 22, 13);
  FILETIME start = {};
  ASSERT_TRUE(SystemTimeToFileTime(&base, &start));
  for (int round = 0; round < 2; ++round) {
    for (ULONGLONG offset : {0ULL, 1024ULL, 2048ULL, 1ULL, 1025ULL, 4096ULL * 3}) {
      const FILETIME time = fileTimeOf(ticksOf(start) + offset * kTicksPerDay);
      SYSTEMTIME calendar = {};
      ASSERT_TRUE(FileTimeToSystemTime(&time, &calendar));
      PeriodKey key = {};
      ASSERT_TRUE(keyFromTime(time, key)) << offset;
      EXPECT_EQ(key.day, calendar.wDay) << offset;
      EXPECT_EQ(key.month, calendar.wMonth) << offset;
      EXPECT_EQ(key.year, calendar.wYear) << offset;
      EXPECT_TRUE(keyMatches(key, time)) << offset;
    }
  }
}

// A time beyond the calendar has no key at all: never key 0 or a wrapped year.
TEST(Periods, TimeWithoutCalendarDateHasNoKey) {
  PictureGuard guard(L"yyMMdd", L"ddMMyy");
  SYSTEMTIME lastDay = date(30827, 12, 31, 23);
  FILETIME last = {};
  ASSERT_TRUE(SystemTimeToFileTime(&lastDay, &last));
  PeriodKey key = {};
  ASSERT_TRUE(keyFromTime(last, key));
  EXPECT_EQ(key.year, 30827);
  const ULONGLONG beyond[] = {
      ticksOf(last) + kTicksPerDay,  // 30828, which FILETIME still holds
      0x7FFFFFFFFFFFFFFFULL,         // FILETIME's last tick
      0x8000000000000000ULL,         // refused by the conversion
      ~0ULL,
  };
  for (ULONGLONG ticks : beyond) {
    SCOPED_TRACE(ticks);
    PeriodKey untouched = {7, 7, 7};
    EXPECT_FALSE(keyFromTime(fileTimeOf(ticks), untouched));
    EXPECT_EQ(untouched.year, 7);
    EXPECT_FALSE(keyMatches(PeriodKey{0, 0, 0}, fileTimeOf(ticks)));
  }
}

TEST(Periods, KeyMatches) {
  const PeriodKey march{0, 3, 2024};
  for (int day = 1; day <= 31; ++day) EXPECT_TRUE(keyMatches(march, date(2024, 3, day, day % 24))) << day;
  EXPECT_FALSE(keyMatches(march, date(2024, 4, 1)));
  EXPECT_FALSE(keyMatches(march, date(2024, 2, 29)));
  EXPECT_FALSE(keyMatches(march, date(2023, 3, 22)));

  const PeriodKey day{22, 3, 2024};
  EXPECT_TRUE(keyMatches(day, date(2024, 3, 22, 0)));
  EXPECT_TRUE(keyMatches(day, date(2024, 3, 22, 23)));
  EXPECT_FALSE(keyMatches(day, date(2024, 3, 23, 0)));
  EXPECT_FALSE(keyMatches(day, date(2024, 4, 22)));
  EXPECT_FALSE(keyMatches(day, date(2025, 3, 22)));

  const PeriodKey fifths{5, 0, 2024};
  EXPECT_TRUE(keyMatches(fifths, date(2024, 3, 5)));
  EXPECT_TRUE(keyMatches(fifths, date(2024, 7, 5)));
  EXPECT_FALSE(keyMatches(fifths, date(2024, 7, 6)));
  EXPECT_FALSE(keyMatches(fifths, date(2025, 7, 5)));

  const PeriodKey year{0, 0, 2024};
  EXPECT_TRUE(keyMatches(year, date(2024, 1, 1, 0)));
  EXPECT_TRUE(keyMatches(year, date(2024, 12, 31, 23)));
  EXPECT_FALSE(keyMatches(year, date(2025, 1, 1, 0)));
}

TEST(Periods, TextThatDoesNotFitItsRoomIsLeftOutWhole) {
  PictureGuard guard(L"yyMMdd", L"ddMMyy");
  const PeriodKey key{22, 3, 2024};
  WCHAR text[8];
  for (int room : {1, 6}) {
    for (WCHAR& c : text) c = L'#';
    EXPECT_EQ(formatListDate(key, text, room), 0) << room;
    EXPECT_EQ(text[0], 0) << room;
    for (int i = room; i < 8; ++i) EXPECT_EQ(text[i], L'#') << "written beyond the room " << room;
  }
  for (WCHAR& c : text) c = L'#';
  EXPECT_EQ(formatListDate(key, text, 0), 0);
  EXPECT_EQ(text[0], L'#');
  EXPECT_EQ(formatListDate(key, text, 7), 6);
  EXPECT_EQ(std::wstring(text), L"240322");
  EXPECT_EQ(formatPackerDate(key, text, 6), 0);
  EXPECT_EQ(text[0], 0);
  EXPECT_EQ(formatNextPackerDate(key, text, 6), 0);
  EXPECT_EQ(text[0], 0);
}

}  // namespace

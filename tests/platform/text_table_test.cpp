// The string, formatting, wildcard and code-page helpers of the platform.
// Every expected value was taken from the system's own calls; the same
// tables run against our layer.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "platform_own.h"
#include "platform_support.h"

namespace {

std::string show(const wchar_t* s) { return s == nullptr ? "(null)" : testing::PrintToString(std::wstring(s)); }

int signOf(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// PathGetArgsW: where the arguments begin (an offset into the line).
struct ArgsCase {
  const wchar_t* line;
  int offset;
};

TEST(PlatformText, PathGetArgsSkipsTheFirstWord) {
  const ArgsCase cases[] = {
      {L"prog a b", 5},  {L"\"my prog\" a", 10}, {L"prog", 4}, {L"prog ", 5},       {L"prog  x", 5},
      {L"prog\tx y", 7}, {L"\"a b", 4},          {L"", 0},     {L"a\"b c\"d e", 8}, {L"  x", 1},
      {L"\"\" x", 3},
  };
  for (const ArgsCase& c : cases) {
    EXPECT_EQ(PathGetArgsW(c.line) - c.line, c.offset) << show(c.line);
  }
  EXPECT_EQ(PathGetArgsW(nullptr), nullptr);
}

struct TrimCase {
  const wchar_t* text;
  const wchar_t* set;
  const wchar_t* trimmed;
  BOOL result;
};

TEST(PlatformText, StrTrimRemovesTheSetFromBothEnds) {
  const TrimCase cases[] = {
      {L"  \"abc\" ", L"\" \t", L"abc", TRUE},
      {L"\t\"\"", L"\" \t", L"", TRUE},
      {L"a b", L"\" \t", L"a b", FALSE},
      {L"", L"\" \t", L"", FALSE},
      {L" \" x \" ", L"\" \t", L"x", TRUE},
      {L"xx", L"", L"xx", FALSE},
      {L"  ", L" ", L"", TRUE},
      {L" 2 Min. 5 Sek.", L" ", L"2 Min. 5 Sek.", TRUE},
      {L" a ", nullptr, L" a ", FALSE},
  };
  for (const TrimCase& c : cases) {
    wchar_t buffer[32];
    lstrcpynW(buffer, c.text, 32);
    EXPECT_EQ(StrTrimW(buffer, c.set), c.result) << show(c.text);
    EXPECT_STREQ(buffer, c.trimmed) << show(c.text);
  }
}

struct NumberCase {
  const wchar_t* text;
  int value;
};

TEST(PlatformText, StrToIntReadsAMinusAndDigitsAndWraps) {
  const NumberCase cases[] = {
      {L"12", 12},
      {L"-7", -7},
      {L"+5", 0},
      {L" 3", 0},
      {L"\t3", 0},
      {L"12abc", 12},
      {L"abc", 0},
      {L"", 0},
      {L"007", 7},
      {L"0x10", 0},
      {L"--1", 0},
      {L"- 1", 0},
      {L"2147483647", INT_MAX},
      {L"-2147483648", INT_MIN},
      {L"2147483648", INT_MIN},
      {L"-2147483649", INT_MAX},
      {L"4294967296", 0},
      {L"99999999999", 1215752191},
      {L"\x0661\x0662", 0},
      {L"\xff11", 0},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(StrToIntW(c.text), c.value) << show(c.text);
  EXPECT_EQ(StrToIntW(nullptr), 0);
}

// lstrcpynW: the first eight characters of a buffer filled with '#'.
struct CopyCase {
  int size;
  std::wstring buffer;
};

TEST(PlatformText, LstrcpynCutsAndTerminatesWithinTheSize) {
  const CopyCase cases[] = {
      {0, L"########"},
      {1, std::wstring(L"\0#######", 8)},
      {2, std::wstring(L"h\0######", 8)},
      {5, std::wstring(L"hell\0###", 8)},
      {6, std::wstring(L"hello\0##", 8)},
      {10, std::wstring(L"hello\0##", 8)},
  };
  for (const CopyCase& c : cases) {
    wchar_t buffer[16];
    for (wchar_t& ch : buffer) ch = L'#';
    EXPECT_EQ(lstrcpynW(buffer, L"hello", c.size), buffer) << c.size;
    EXPECT_EQ(std::wstring(buffer, 8), c.buffer) << c.size;
  }
  wchar_t buffer[4] = {L'#', L'#', L'#', L'#'};
  EXPECT_EQ(lstrcpynW(buffer, nullptr, 4), nullptr);
  EXPECT_EQ(buffer[0], L'#');
  EXPECT_EQ(lstrcpynW(nullptr, L"x", 4), nullptr);
}

struct CompareCase {
  const wchar_t* a;
  const wchar_t* b;
  int sign;
};

TEST(PlatformText, LstrcmpOrdersAsTheWordSortDoes) {
  const CompareCase cases[] = {
      {L"a", L"a", 0},        {L"a", L"b", -1},      {L"b", L"a", 1},    {L"a", L"A", -1},    {L"A", L"a", 1},
      {L"a", L"B", -1},       {L"B", L"a", 1},       {L"ab", L"aB", -1}, {L"", L"", 0},       {L"", L"a", -1},
      {L"ab", L"a", 1},       {L".", L"..", -1},     {L"..", L".", 1},   {L".", L".", 0},     {L"a-b", L"ab", 1},
      {L"co-op", L"coop", 1}, {L"a", L"-a", -1},     {L"-", L"", 1},     {L"\xe4", L"b", -1}, {L"a", L"\xe4", -1},
      {L"_", L"a", -1},       {L"1", L"a", -1},      {L"10", L"9", -1},  {L"\x3b1", L"a", 1}, {nullptr, L"a", -1},
      {L"a", nullptr, 1},     {nullptr, nullptr, 0}, {nullptr, L"", -1},
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(signOf(lstrcmpW(c.a, c.b)), c.sign) << show(c.a) << " vs " << show(c.b);
  }
  EXPECT_EQ(lstrlenW(nullptr), 0);
  EXPECT_EQ(lstrlenW(L""), 0);
  EXPECT_EQ(lstrlenW(L"sub\\b.txt"), 9);
}

// StrCmpNIW reads up to n characters even past a terminator on the system,
// so every text stands in a zero-filled array of its own.
struct CompareNCase {
  wchar_t a[8];
  wchar_t b[8];
  int count;
  int sign;
};

TEST(PlatformText, StrCmpNIIgnoresCaseWithinTheCount) {
  const CompareNCase cases[] = {
      {L"tar -c", L"TAR", 3, 0},
      {L"Tar", L"tar", 3, 0},
      {L"target", L"tar", 3, 0},
      {L"ta", L"tar", 3, -1},
      {L"\"tar", L"tar", 3, -1},
      {L"\xe4x", L"\xc4X", 3, 0},
      {L"\x3b1\x3b2\x3b3", L"\x391\x392\x393", 3, 0},
      {L"\x430\x431\x432", L"\x410\x411\x412", 3, 0},
      {L"\x17ez", L"\x17dZ", 3, 0},
      {L"\xff", L"\x178", 3, 0},
      {L"\x131x", L"Ix", 3, 1},
      {L"\xff41", L"A", 3, 1},
      {L"ab", L"ac", 1, 0},
      {L"ab", L"ac", 2, -1},
      {L"abc", L"abd", 0, 0},
      {L"abc", L"abd", -1, -1},
      {L"b", L"a", 3, 1},
      {L"_", L"a", 3, -1},
      {L"_", L"A", 3, -1},
      {L"[", L"a", 3, -1},
      {L"\xe4", L"b", 3, -1},
      {L"\xe4", L"a", 3, 1},
      {L"Z", L"a", 3, 1},
      {L"a-bc", L"abc", 3, -1},
  };
  for (const CompareNCase& c : cases) {
    EXPECT_EQ(signOf(StrCmpNIW(c.a, c.b, c.count)), c.sign) << show(c.a) << " vs " << show(c.b) << " n=" << c.count;
  }
  EXPECT_EQ(StrCmpNIW(nullptr, L"a", 3), -2);
  EXPECT_EQ(StrCmpNIW(L"a", nullptr, 3), -2);
}

struct SearchCase {
  const wchar_t* text;
  const wchar_t* needle;
  int offset;  // -1: not found
};

TEST(PlatformText, StrStrAndStrChrFindExactly) {
  const SearchCase cases[] = {
      {L"a$1b", L"$1", 1}, {L"abc", L"", -1},  {L"", L"a", -1},    {L"ABC", L"b", -1},
      {L"aab", L"ab", 1},  {L"$$1", L"$1", 1}, {L"x$", L"$1", -1},
  };
  for (const SearchCase& c : cases) {
    LPWSTR found = StrStrW(c.text, c.needle);
    EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - c.text), c.offset) << show(c.text) << show(c.needle);
  }
  EXPECT_EQ(StrStrW(nullptr, L"a"), nullptr);
  EXPECT_EQ(StrStrW(L"a", nullptr), nullptr);
  const wchar_t* picture = L"yyMMdd";
  EXPECT_EQ(StrChrW(picture, L'M'), picture + 2);
  EXPECT_EQ(StrChrW(picture, L'm'), nullptr);
  EXPECT_EQ(StrChrW(picture, 0), picture + 6);
  EXPECT_EQ(StrChrW(nullptr, L'a'), nullptr);
}

// wnsprintfW: what stands in the buffer and what comes back.
struct FormatCase {
  std::wstring label;
  int size;
  std::function<int(LPWSTR, int)> run;
  std::wstring text;
  int result;
  bool beyondUse;  // more than the program asks: our layer refuses it
};

template <typename... Args>
FormatCase fmt(int size, const wchar_t* format, std::wstring text, int result, Args... args) {
  return {format,          size,   [=](LPWSTR b, int n) { return wnsprintfW(b, n, format, args...); },
          std::move(text), result, false};
}

template <typename... Args>
FormatCase wider(int size, const wchar_t* format, std::wstring text, int result, Args... args) {
  FormatCase c = fmt(size, format, std::move(text), result, args...);
  c.beyondUse = true;
  return c;
}

TEST(PlatformText, WnsprintfFormatsAndCutsAsTheSystem) {
  const LPCWSTR none = nullptr;
  const FormatCase cases[] = {
      fmt(64, L"%s|%s", L"ab|(null)", 9, L"ab", none),
      fmt(64, L"%c%c", L"x\xe4", 2, L'x', L'\xe4'),
      fmt(64, L"%d %d %d", L"0 -5 2147483647", 15, 0, -5, INT_MAX),
      wider(64, L"%d|%i", L"-2147483648|3", 13, INT_MIN, 3),
      wider(64, L"%u %u", L"7 4294967295", 12, 7u, 0xFFFFFFFFu),
      wider(64, L"%x %X %x", L"ff FF ffffffff", 14, 255, 255, -1),
      wider(64, L"%%|%5d|%-5d|%05d", L"%|   42|42   |00042", 19, 42, 42, 42),
      wider(64, L"%05d|%-05d|%5s|%-5s|", L"-0042|42   |   ab|ab   |", 24, -42, 42, L"ab", L"ab"),
      wider(64, L"%.2s|%.0s|%5.1s|%.2s", L"ab|abcd|    a|(n", 16, L"abcd", L"abcd", L"abcd", none),
      wider(64, L"%.3d|%8.3d|%.0d|", L"005|     005|0|", 15, 5, 5, 0),
      wider(64, L"%08.3d|%0.3d|%.5d|%08d", L"00000005|-05|-0003|-0000005", 27, 5, -5, -3, -5),
      wider(64, L"%3c|%-3c|%05c", L"  a|b  |    c", 13, L'a', L'b', L'c'),
      wider(64, L"%020s|%010.3s", L"                   x|       abc", 31, L"x", L"abcdef"),
      wider(64, L"%#x|%#X|%#06x|%-#6x|", L"0xff|0X0|0x00000a|0xa     |", 27, 255, 0, 10, 10),
      wider(64, L"%I64d|%I64u|%I64X", L"-5|18446744073709551615|ABC", 27, -5LL, 18446744073709551615ULL, 0xABCULL),
      wider(64, L"%ls|%ws|%hs|%hc", L"w|v|n|m", 7, L"w", L"v", "n", 'm'),
      fmt(64, L"a%cb", std::wstring(L"a\0b", 3), 3, L'\0'),
      // Unknown conversions leave their character; a lone '%' at the end vanishes.
      wider(64, L"abc%", L"abc", 3),
      wider(64, L"abc%q", L"abcq", 4),
      wider(64, L"a%5", L"a     ", 6),
      wider(64, L"%+d|% d|%*d", L"+d| d|*d", 8),
      wider(64, L"%5%|%-5%|", L"     ||", 7),
      wider(64, L"%lld", L"ld", 2),
      // A text that fills the buffer is cut to size - 1 characters and
      // reported as -1, also when it would just have fit.
      fmt(1, L"hello", L"", -1),
      fmt(2, L"hello", L"h", -1),
      fmt(5, L"hello", L"hell", -1),
      fmt(6, L"hello", L"hello", -1),
      fmt(7, L"hello", L"hello", 5),
      fmt(4, L"ab%s", L"abh", -1, L"hello"),
      // Padding in front of a field gives way before the field's own text.
      wider(4, L"%5d", L"  1", -1, 1),
      wider(2, L"%5d", L"1", -1, 1),
      wider(5, L"x%5d", L"x 12", -1, 12),
      wider(4, L"%05d", L"012", -1, 12),
      wider(4, L"%.4d", L"-12", -1, -12),
      wider(3, L"%.4d", L"-1", -1, -12),
      wider(4, L"%5s", L" ab", -1, L"ab"),
      wider(2, L"%5s", L"a", -1, L"ab"),
      wider(4, L"%-5d|", L"12 ", -1, 12),
      wider(3, L"a%5", L"a ", -1),
      fmt(5, L"%d", L"1234", -1, 123456),
      fmt(3, L"%d", L"-1", -1, -123),
      fmt(2, L"%s", L"", 0, L""),
      fmt(10, L"%s", L"012345678", -1, L"0123456789abc"),
      wider(64, L"%10000d", std::wstring(62, L' ') + L"1", -1, 1),
  };
  for (const FormatCase& c : cases) {
    wchar_t buffer[80];
    for (wchar_t& ch : buffer) ch = L'#';
    const bool refused = kOurLayer && c.beyondUse;
    const std::wstring text = refused ? std::wstring() : c.text;
    SetLastError(0);
    EXPECT_EQ(c.run(buffer, c.size), refused ? -1 : c.result) << show(c.label.c_str());
    if (refused) {
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << show(c.label.c_str());
    }
    EXPECT_EQ(std::wstring(buffer, text.size()), text) << show(c.label.c_str());
    EXPECT_EQ(buffer[text.size()], L'\0') << show(c.label.c_str());
    for (int i = c.size; i < 80; ++i) ASSERT_EQ(buffer[i], L'#') << show(c.label.c_str()) << " wrote at " << i;
  }
}

struct MatchCase {
  const wchar_t* file;
  const wchar_t* patterns;
  BOOL match;
};

TEST(PlatformText, PathMatchSpecMatchesTheWholePath) {
  const MatchCase cases[] = {
      // Case does not count; a pattern matches the whole text, separators included.
      {L"a.zip", L"*.zip", TRUE},
      {L"A.ZIP", L"*.zip", TRUE},
      {L"a.zip", L"*.ZIP", TRUE},
      {L"sub\\a.zip", L"*.zip", TRUE},
      {L"sub/a.zip", L"*.zip", TRUE},
      {L"a.zipx", L"*.zip", FALSE},
      {L"a.zip.txt", L"*.zip", FALSE},
      {L"\xe4.txt", L"\xc4.TXT", TRUE},
      {L"\x3b1.txt", L"\x391.txt", TRUE},
      {L"\xff", L"\x178", TRUE},
      {L"\xdf", L"SS", FALSE},
      {L"\x131", L"I", FALSE},
      {L"\x130", L"i", FALSE},
      {L"\xff41", L"A", FALSE},
      {L"\xe4", L"a", FALSE},
      // '*' and '?' cross both separators.
      {L"sub\\b.txt", L"sub\\*", TRUE},
      {L"sub\\b.txt", L"sub/*", FALSE},
      {L"sub/b.txt", L"sub\\*", FALSE},
      {L"x\\sub\\b.txt", L"sub\\*", FALSE},
      {L"sub\\b.txt", L"*\\b.txt", TRUE},
      {L"sub\\b.txt", L"b.txt", FALSE},
      {L"sub\\b.txt", L"*b.txt", TRUE},
      {L"sub\\b.txt", L"s*t", TRUE},
      {L"sub\\b.txt", L"sub?b.txt", TRUE},
      {L"sub/b.txt", L"sub?b.txt", TRUE},
      // Lists: blanks before a pattern drop, blanks after it count; empty patterns match nothing.
      {L"x.$$$", L"*.zip;*.$$$", TRUE},
      {L"x.txt", L"*.zip;*.$$$", FALSE},
      {L"a.txt", L"*.zip; *.txt", TRUE},
      {L"a.txt", L"*.zip ;*.txt", TRUE},
      {L"a.txt", L" *.txt", TRUE},
      {L"a.txt", L"*.txt ", FALSE},
      {L"a.txt", L"  *.txt;", TRUE},
      {L"a.txt", L"*.zip;", FALSE},
      {L"a.txt", L";;*.txt", TRUE},
      {L"a.txt", L"*.txt;;", TRUE},
      {L"a.txt", L"x; ;*.txt", TRUE},
      {L"a.txt", L"", FALSE},
      {L"", L"", FALSE},
      {L"a", L" ", FALSE},
      {L" ", L" ", FALSE},
      {L" a", L" a", FALSE},
      {L"a", L" a", TRUE},
      {L"a ", L"a ", TRUE},
      {L"a ", L"a", FALSE},
      {L"a", L"\t a", FALSE},
      {L"a", L"a\t", FALSE},
      {L"a;b", L"a;b", FALSE},
      {L";", L";", FALSE},
      {L"a b", L"a b", TRUE},
      {L"a b", L"a  b", FALSE},
      {L"a", L"*;", TRUE},
      {L"", L" *", TRUE},
      // "*.*" alone matches everything; elsewhere the dot is a plain character.
      {L"", L"*.*", TRUE},
      {L"a", L"*.*", TRUE},
      {L"a.b", L"*.*", TRUE},
      {L"sub\\a", L"*.*", TRUE},
      {L"a", L"*.*;x", FALSE},
      {L"a", L"x;*.*", FALSE},
      {L"a", L" *.*", FALSE},
      {L"a", L"*.**", FALSE},
      {L"abc", L"*.*;abc", TRUE},
      {L"a", L"*.", FALSE},
      {L"a.", L"*.", TRUE},
      {L"a.b.", L"*.", TRUE},
      {L"a", L"a.*", FALSE},
      {L"a.b", L"*.?", TRUE},
      {L"a.", L"*.?", FALSE},
      {L"ab.", L"ab*.", TRUE},
      // Wildcards.
      {L"", L"*", TRUE},
      {L"a", L"?", TRUE},
      {L"", L"?", FALSE},
      {L"ab", L"?", FALSE},
      {L"a", L"a?", FALSE},
      {L"a", L"a*", TRUE},
      {L"abc", L"a**c", TRUE},
      {L"abc", L"***", TRUE},
      {L"abcabd", L"*abd", TRUE},
      {L"abcabd", L"a*d", TRUE},
      {L"ab", L"a*b*", TRUE},
      {L"x", L"*?", TRUE},
      {L"", L"*?", FALSE},
      // Short: the system takes exponential time on this one.
      {L"aaaaaaaaaaaaaaaac", L"*a*a*a*a*a*b", FALSE},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(PathMatchSpecW(c.file, c.patterns) != FALSE, c.match != FALSE)
        << show(c.file) << " vs " << show(c.patterns);
    // The list read once for a pass matches as the call does.
    const PlatformPathSpec read = platformReadPathSpec(c.patterns);
    EXPECT_EQ(platformPathMatchesSpec(read, c.file, lstrlenW(c.file)), c.match != FALSE)
        << show(c.file) << " vs " << show(c.patterns) << " read once";
  }
}

// WideCharToMultiByte: bytes written into a buffer of '#'.
struct ToBytesCase {
  UINT codePage;
  const wchar_t* text;
  int count;
  int size;
  int result;
  std::string bytes;
  DWORD error;  // when the result is 0
};

TEST(PlatformText, WideCharToMultiByteWritesUtf8) {
  const ToBytesCase cases[] = {
      {CP_UTF8, L"abc", -1, 32, 4, std::string("abc\0", 4), 0},
      {CP_UTF8, L"abc", 3, 32, 3, "abc", 0},
      {CP_UTF8, L"abc", -1, 0, 4, "", 0},
      {CP_UTF8, L"\xe4\x20ac", -1, 32, 6, std::string("\xc3\xa4\xe2\x82\xac\0", 6), 0},
      {CP_UTF8, L"a\xd800z", -1, 32, 6, std::string("a\xef\xbf\xbdz\0", 6), 0},
      // What a name's undecodable byte becomes on POSIX is no UTF-8 either.
      {CP_UTF8, L"a\xdcffz", -1, 32, 6, std::string("a\xef\xbf\xbdz\0", 6), 0},
      {CP_UTF8, L"abc", -1, 4, 4, std::string("abc\0", 4), 0},
      {CP_UTF8, L"abc", -1, 3, 0, "", ERROR_INSUFFICIENT_BUFFER},
      {CP_UTF8, L"a\xe4", -1, 3, 0, "", ERROR_INSUFFICIENT_BUFFER},
      {CP_UTF8, L"", -1, 32, 1, std::string(1, '\0'), 0},
      {CP_UTF8, L"abc", 0, 32, 0, "", ERROR_INVALID_PARAMETER},
      {CP_UTF8, nullptr, -1, 32, 0, "", ERROR_INVALID_PARAMETER},
      {12345, L"a", -1, 32, 0, "", ERROR_INVALID_PARAMETER},
  };
  for (const ToBytesCase& c : cases) {
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    SetLastError(0);
    const int result =
        WideCharToMultiByte(c.codePage, 0, c.text, c.count, c.size != 0 ? buffer : nullptr, c.size, nullptr, nullptr);
    EXPECT_EQ(result, c.result) << show(c.text) << " size " << c.size;
    if (result > 0 && c.size > 0) {
      EXPECT_EQ(std::string(buffer, static_cast<size_t>(result)), c.bytes) << show(c.text);
    }
    if (c.result == 0) {
      EXPECT_EQ(GetLastError(), c.error) << show(c.text);
    }
  }
}

struct ToWideCase {
  UINT codePage;
  const char* bytes;
  int count;
  int size;
  int result;
  std::wstring text;
  DWORD error;
};

TEST(PlatformText, MultiByteToWideCharReadsUtf8) {
  const ToWideCase cases[] = {
      {CP_UTF8, "abc", -1, 32, 4, std::wstring(L"abc\0", 4), 0},
      {CP_UTF8, "abc", 3, 32, 3, L"abc", 0},
      {CP_UTF8, "abc", -1, 0, 4, L"", 0},
      {CP_UTF8, "\xc3\xa4\xe2\x82\xac", -1, 32, 3, std::wstring(L"\xe4\x20ac\0", 3), 0},
      {CP_UTF8, "a\xffz", -1, 32, 4, std::wstring(L"a\xfffdz\0", 4), 0},
      {CP_UTF8, "abc", -1, 4, 4, std::wstring(L"abc\0", 4), 0},
      {CP_UTF8, "abc", -1, 3, 0, L"", ERROR_INSUFFICIENT_BUFFER},
      {CP_UTF8, "", -1, 32, 1, std::wstring(1, L'\0'), 0},
      {CP_UTF8, "abc", 0, 32, 0, L"", ERROR_INVALID_PARAMETER},
      {CP_UTF8, nullptr, -1, 32, 0, L"", ERROR_INVALID_PARAMETER},
      {12345, "a", -1, 32, 0, L"", ERROR_INVALID_PARAMETER},
  };
  for (const ToWideCase& c : cases) {
    wchar_t buffer[32];
    for (wchar_t& ch : buffer) ch = L'#';
    SetLastError(0);
    const int result = MultiByteToWideChar(c.codePage, 0, c.bytes, c.count, c.size != 0 ? buffer : nullptr, c.size);
    EXPECT_EQ(result, c.result) << (c.bytes ? c.bytes : "(null)") << " size " << c.size;
    if (result > 0 && c.size > 0) {
      EXPECT_EQ(std::wstring(buffer, static_cast<size_t>(result)), c.text);
    }
    if (c.result == 0) {
      EXPECT_EQ(GetLastError(), c.error) << (c.bytes ? c.bytes : "(null)");
    }
  }
}

}  // namespace

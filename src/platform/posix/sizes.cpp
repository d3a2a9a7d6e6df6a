// Short German texts of a byte size ("532 Bytes", "1,18 KB", "117 MB") and
// of a time interval (" 2 Min. 5 Sek."), by the platform's rules for
// significant digits: three for sizes, cut rather than rounded.
#include <cstdint>
#include <string>

#include "internal.h"

namespace {

void copyCut(LPWSTR dest, size_t room, const std::wstring& text) {
  if (room == 0) return;
  size_t n = text.size() < room - 1 ? text.size() : room - 1;
  for (size_t i = 0; i < n; ++i) dest[i] = text[i];
  dest[n] = 0;
}

std::wstring byteSizeText(LONGLONG bytes) {
  if (bytes < 1024) return std::to_wstring(bytes) + L" Bytes";
  static const wchar_t* const kUnits[] = {L"KB", L"MB", L"GB", L"TB", L"PB", L"EB"};
  const uint64_t value = static_cast<uint64_t>(bytes);
  // A unit is taken while the size stays below 1000 of it (so 1000 KB and
  // more show as 0,97 MB and up).
  unsigned unit = 0;
  while (unit < 5 && value >= (uint64_t{1000} << (10 * (unit + 1)))) ++unit;
  const unsigned shift = 10 * (unit + 1);
  const uint64_t whole = value >> shift;
  const uint64_t rest = value & ((uint64_t{1} << shift) - 1);
  // Hundredths of the unit, cut; the rest times 100 is taken in two steps so
  // that it cannot overflow.
  const uint64_t hundredths =
      whole * 100 + ((rest >> 10) * 100 + (((rest & 1023) * 100) >> 10)) / (uint64_t{1} << (shift - 10));
  std::wstring text;
  if (whole < 10) {
    text = std::to_wstring(hundredths / 100) + L"," + std::to_wstring(hundredths / 10 % 10) +
           std::to_wstring(hundredths % 10);
  } else if (whole < 100) {
    text = std::to_wstring(hundredths / 100) + L"," + std::to_wstring(hundredths / 10 % 10);
  } else {
    text = std::to_wstring(whole);
  }
  return text + L" " + kUnits[unit];
}

// Appends one part (" 12 Min.") with at most `digits` significant digits,
// the rest shown as zeros; gives back the digits left for the next part.
// A negative count means no limit.
int appendPart(std::wstring& text, uint64_t value, const wchar_t* word, int digits) {
  std::wstring number = std::to_wstring(value);
  const int length = static_cast<int>(number.size());
  if (digits > 0 && length > digits) {
    for (size_t i = static_cast<size_t>(digits); i < number.size(); ++i) number[i] = L'0';
  }
  text += L" " + number + L" " + word;
  if (digits < 0) return digits;
  return digits > length ? digits - length : 0;
}

}  // namespace

LPWSTR StrFormatByteSizeW(LONGLONG qdw, LPWSTR pszBuf, UINT cchBuf) {
  if (pszBuf == nullptr) return nullptr;
  copyCut(pszBuf, cchBuf, byteSizeText(qdw));
  return pszBuf;
}

int StrFromTimeIntervalW(LPWSTR pszOut, UINT cchMax, DWORD dwTimeMS, int digits) {
  if (pszOut == nullptr || cchMax == 0) return 0;
  std::wstring text;
  if (digits != 0) {
    const uint64_t seconds = (uint64_t{dwTimeMS} + 500) / 1000;
    const uint64_t hours = seconds / 3600;
    const uint64_t minutes = seconds / 60 % 60;
    // Hours and minutes show only when not zero; seconds show while digits
    // are left, even as 0.
    if (hours != 0) digits = appendPart(text, hours, L"Std.", digits);
    if (minutes != 0 && digits != 0) digits = appendPart(text, minutes, L"Min.", digits);
    if (digits != 0) appendPart(text, seconds % 60, L"Sek.", digits);
  }
  copyCut(pszOut, cchMax, text);
  return lstrlenW(pszOut);
}

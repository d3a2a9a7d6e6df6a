// Names that Win32 path handling takes for another object than the file of that name.
#include "platform.h"

namespace {

// Device names are ASCII; the system matches them in any case.
bool sameLetters(LPCWSTR name, int length, LPCWSTR upper) {
  for (int i = 0; i < length; ++i) {
    const WCHAR c = name[i] >= L'a' && name[i] <= L'z' ? static_cast<WCHAR>(name[i] - L'a' + L'A') : name[i];
    if (upper[i] == 0 || c != upper[i]) return false;
  }
  return upper[length] == 0;
}

bool isPortNumber(WCHAR c) { return (c >= L'0' && c <= L'9') || c == 0x00B9 || c == 0x00B2 || c == 0x00B3; }

// CON, PRN, AUX, NUL, COM0-9 and LPT0-9 (also with a superscript digit), and the console's
// CONIN$ and CONOUT$, in any case, also with an extension or blanks before it: the name opens
// the device (some systems open the console for CONIN$ and CONOUT$ only without an extension,
// others with any).
bool isDeviceName(LPCWSTR name) {
  int length = 0;
  while (name[length] != 0 && name[length] != L'.') ++length;
  while (length > 0 && name[length - 1] == L' ') --length;
  if (length == 3) {
    return sameLetters(name, 3, L"CON") || sameLetters(name, 3, L"PRN") || sameLetters(name, 3, L"AUX") ||
           sameLetters(name, 3, L"NUL");
  }
  if (length == 4 && isPortNumber(name[3])) return sameLetters(name, 3, L"COM") || sameLetters(name, 3, L"LPT");
  return sameLetters(name, length, L"CONIN$") || sameLetters(name, length, L"CONOUT$");
}

}  // namespace

bool platformRewritesName(LPCWSTR name) {
  if (name[0] == 0) return false;
  LPCWSTR last = name;
  while (last[1] != 0) ++last;
  // Win32 path handling drops a trailing dot or blank.
  return *last == L'.' || *last == L' ' || isDeviceName(name);
}

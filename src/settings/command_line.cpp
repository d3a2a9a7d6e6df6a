#include "platform_own.h"
#include "platform_win32.h"
#include "settings/copy_text.h"
#include "settings/settings.h"

namespace {

constexpr WCHAR kCarriageReturn = 13;
constexpr WCHAR kLineFeed = 10;

BYTE flag(LPCWSTR value) { return StrToIntW(value) != 0 ? 1 : 0; }

void applyLineSeparator(LPCWSTR value) {
  settings.lineSeparator[0] = value[0] == L'C' ? kCarriageReturn : kLineFeed;
  settings.lineSeparator[1] = 0;
  settings.lineSeparator[2] = 0;
  if (value[0] != 0 && value[1] != 0) {
    if (value[2] == L'C') {
      settings.lineSeparator[1] = kCarriageReturn;
    } else if (value[2] == L'L') {
      settings.lineSeparator[1] = kLineFeed;
    }
  }
}

void applyOption(WCHAR letter, LPCWSTR value) {
  switch (letter) {
    case L'c':
      settings.probeOpen = flag(value);
      break;
    case L'd':
      copyText(settings.listDatePicture, value);
      break;
    case L'e':
      copyText(settings.excludeSpec, value);
      break;
    case L'j':
      settings.includeCurrentPeriod = flag(value);
      break;
    case L'k':
      settings.keepListFiles = flag(value);
      break;
    case L'n':
      settings.maxDepth = StrToIntW(value);
      break;
    case L'p':
      settings.pathSeparator = value[0];
      break;
    case L'u':
      settings.useUtc = flag(value);
      break;
    case L'w':
      applyLineSeparator(value);
      break;
    case L'x':
      settings.deleteOnSuccess = flag(value);
      break;
    case L'y':
      settings.listCodePage = StrToIntW(value);
      break;
    case L'z':
      copyText(settings.packerDatePicture, value);
      break;
    default:
      break;  // not an option letter: consumed without effect
  }
}

}  // namespace

bool parseCommandLine(LPWSTR commandLine) {
  LPWSTR cursor = PathGetArgsW(commandLine);
  if (cursor == nullptr || *cursor == 0) return false;

  for (;;) {
    if (*cursor == 0 || cursor[1] != L'=') break;
    LPWSTR next = PathGetArgsW(cursor);
    // A boundary that ends the line (before an empty last argument) must not
    // become part of the value either.
    if (*next != 0 || (next != cursor && next[-1] == PLATFORM_ARGUMENT_BOUNDARY)) next[-1] = 0;
    LPWSTR value = cursor + 2;
    StrTrimW(value, L"\" \t");
    applyOption(cursor[0], value);
    cursor = next;
  }
  settings.commandTemplate = cursor;

  if (StrStrW(settings.commandTemplate, L"$1") != nullptr) settings.listMode = 1;
  if (StrCmpNIW(settings.commandTemplate, L"tar", 3) == 0) {
    settings.lineSeparator[0] = kLineFeed;
    settings.lineSeparator[1] = 0;
    settings.pathSeparator = L'/';
    settings.listCodePage = platformTarListCodePage(settings.listCodePage);
  }
  deriveSettings();
  return true;
}

namespace {

bool printableAsciiIsItself(UINT codePage) {
  // From the blank to "~", and a terminator.
  constexpr int kPrintableSize = 96;
  WCHAR printable[kPrintableSize];
  for (int i = 0; i < kPrintableSize - 1; ++i) printable[i] = static_cast<WCHAR>(32 + i);
  printable[kPrintableSize - 1] = 0;
  char bytes[kPrintableSize * 4];
  WCHAR back[kPrintableSize];
  const int count = WideCharToMultiByte(codePage, 0, printable, -1, bytes, sizeof bytes, nullptr, nullptr);
  bool answer = count == kPrintableSize &&
                MultiByteToWideChar(codePage, 0, bytes, -1, back, kPrintableSize) == kPrintableSize &&
                sameText(back, printable);
  for (int i = 0; answer && i < kPrintableSize - 1; ++i) answer = static_cast<unsigned char>(bytes[i]) == printable[i];
  return answer;
}

}  // namespace

void deriveSettings() {
  settings.pictureNamesDay = StrChrW(settings.listDatePicture, L'd') != nullptr;
  settings.pictureNamesMonth = StrChrW(settings.listDatePicture, L'M') != nullptr;
  settings.plainAscii = plainAsciiFor(settings.pathSeparator);
  settings.printableAsciiIsItself = printableAsciiIsItself(static_cast<UINT>(settings.listCodePage));
}

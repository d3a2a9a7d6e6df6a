#include "collect/list_line.h"

#include "settings/settings.h"

namespace {

// Deletion converts a line back into at most this many characters.
constexpr int longestListedPath = 259;
// The encoded form, without terminator, within the 518-byte conversion.
constexpr int longestEncodedPath = 517;

// Code unit for code unit: the platform's string comparison is a collation.
bool sameText(const WCHAR* a, const WCHAR* b) {
  for (; *a == *b; ++a, ++b) {
    if (*a == 0) return true;
  }
  return false;
}

// Whether every list reader takes the line for this very file. Readers trim
// blanks around a line (7-Zip) and systems around a name (Windows), strip
// quotes, and take backslashes for escapes (tar -T) or separators. Below a
// directory whose name begins with "-" no line form suits all: as it stands
// it is an option, and behind "./" 7-Zip stores the file under its bare name.
// Names part at the separator the walk joins them with, or one the system takes.
// Also tells whether the path is printable ASCII alone.
bool readsAlike(LPCWSTR path, bool& printableAscii) {
  const WCHAR joiner = settings.pathSeparator;
  bool nameStart = true;
  bool ascii = true;
  for (const WCHAR* c = path; *c != 0; ++c) {
    const WCHAR here = *c;
    ascii = ascii && here >= 32 && here < 127;
    if (here == L'"') return false;
    const bool separator = here == joiner || platformIsDirectorySeparator(here);
    if (separator) {
      if (path[0] == L'-') return false;
    } else if (here == L'\\') {
      return false;
    } else if (here == L' ') {
      const WCHAR next = c[1];
      if (nameStart || next == 0 || next == joiner || platformIsDirectorySeparator(next)) return false;
    }
    nameStart = separator;
  }
  printableAscii = ascii;
  return true;
}

// Whether encoding gave every character as the byte of its own value.
bool encodedAsItself(const WCHAR* text, const char* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    if (static_cast<unsigned char>(bytes[i]) != text[i]) return false;
  }
  return text[count] == 0;
}

}  // namespace

bool encodeListLine(LPCWSTR path, char* line, int& length) {
  bool printableAscii = false;
  if (!readsAlike(path, printableAscii)) return false;
  // A leading "-" would be read as an option by packers that take names from their list.
  WCHAR listed[longestListedPath + 1];
  int used = 0;
  if (path[0] == L'-') {
    const WCHAR separator =
        platformIsDirectorySeparator(settings.pathSeparator) ? settings.pathSeparator : PLATFORM_DEFAULT_PATH_SEPARATOR;
    listed[used++] = L'.';
    listed[used++] = separator;
  }
  const int pathLength = lstrlenW(path);
  if (used + pathLength > longestListedPath) return false;
  for (int i = 0; i <= pathLength; ++i) listed[used + i] = path[i];

  const UINT codePage = static_cast<UINT>(settings.listCodePage);
  const int bytes = WideCharToMultiByte(codePage, 0, listed, -1, line, longestEncodedPath + 1, nullptr, nullptr);
  if (bytes <= 1) return false;
  // Printable text that the code page gives as the same bytes reads back as itself.
  if (!printableAscii || !encodedAsItself(listed, line, bytes - 1)) {
    for (int i = 0; i < bytes - 1; ++i) {
      if (static_cast<unsigned char>(line[i]) < 32) return false;
    }
    WCHAR back[longestListedPath + 1];
    if (MultiByteToWideChar(codePage, 0, line, -1, back, longestListedPath + 1) == 0) return false;
    if (!sameText(back, listed)) return false;
  }

  length = bytes - 1;
  for (int i = 0; settings.lineSeparator[i] != 0 && i < 2; ++i)
    line[length++] = static_cast<char>(settings.lineSeparator[i]);
  return true;
}

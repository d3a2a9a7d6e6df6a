#include "collect/list_line.h"

#include <cstring>

#include "collect/pass_record.h"
#include "platform_own.h"
#include "platform_win32.h"
#include "settings/copy_text.h"
#include "settings/settings.h"

namespace {

// The encoded form, without terminator, within the 518-byte conversion.
constexpr int kLongestEncodedPath = 517;

int knownPrefixOf(LPCWSTR path, int pathLength, WCHAR joiner) {
  const CheckedPrefix& known = pass.checkedPrefix;
  if (known.length == 0 || known.length > pathLength || known.joiner != joiner || path[0] == L'-') return 0;
  return std::memcmp(path, known.text, sizeof(WCHAR) * static_cast<size_t>(known.length)) == 0 ? known.length : 0;
}

// Whether sixteen ASCII bytes are all plain (as plainAsciiFor tells for `joiner`):
// a loop of a fixed count, which the compiler turns into vector instructions.
bool plainSixteen(const char* bytes, unsigned char joiner) {
  unsigned char chunk[16];
  std::memcpy(chunk, bytes, sizeof chunk);
  unsigned char failed = 0;
  for (unsigned char c : chunk) {
    failed |= static_cast<unsigned char>((c <= '"') | (c >= 127) | (c == '/') | (c == '\\') | (c == joiner));
  }
  return failed == 0;
}

// How many of the first `count` bytes are plain, sixteen at a time (the
// last sixteen over some passed already), each copied into `out` once passed.
int plainRun(const char* bytes, int count, WCHAR joiner, char* out) {
  const unsigned char joinerByte = joiner < 128 ? static_cast<unsigned char>(joiner) : '/';
  int done = 0;
  for (; done + 16 <= count && plainSixteen(bytes + done, joinerByte); done += 16) {
    std::memcpy(out + done, bytes + done, 16);
  }
  if (done < count && count >= 16 && done + 16 > count && plainSixteen(bytes + count - 16, joinerByte)) {
    std::memcpy(out + count - 16, bytes + count - 16, 16);
    done = count;
  }
  return done;
}

// Whether every list reader takes the line for this very file. Readers trim
// blanks around a line (7-Zip) and systems around a name (Windows), strip
// quotes, and take backslashes for escapes (tar -T) or separators. Below a
// directory whose name begins with "-" no line form suits all: as it stands
// it is an option, and behind "./" 7-Zip stores the file under its bare name.
// Names part at the separator the walk joins them with, or one the system takes.
// Also tells whether the path is printable ASCII alone; if so, `bytes` holds
// it, a byte per character, as the scan writes each one it passes.
bool readsAlike(LPCWSTR path, int length, const char* asciiName, int nameAt, char* bytes, bool& printableAscii) {
  const WCHAR joiner = settings.pathSeparator;
  const int known = knownPrefixOf(path, length, joiner);
  bool nameStart = true;
  bool ascii = known == 0 || pass.checkedPrefix.ascii;
  if (known > 0 && ascii) std::memcpy(bytes, pass.checkedPrefix.bytes, static_cast<size_t>(known));
  int prefixEnd = known;
  bool prefixAscii = ascii;
  const bool* plain = settings.plainAscii.data();
  int i = known;
  for (;;) {
    // Most characters of a name need no rule at all; the terminator ends the run.
    const int run = i;
    if (asciiName != nullptr && i >= nameAt) i += plainRun(asciiName + (i - nameAt), length - i, joiner, bytes + i);
    for (WCHAR here = path[i]; static_cast<unsigned>(here) < 128 && plain[here]; here = path[++i]) {
      bytes[i] = static_cast<char>(here);
    }
    if (i != run) nameStart = false;
    if (i >= length) break;
    const WCHAR here = path[i];
    bytes[i] = static_cast<char>(here);
    ascii = ascii && here >= 32 && here < 127;
    if (here == L'"') return false;
    const bool separator = here == joiner || platformIsDirectorySeparator(here);
    if (separator) {
      if (path[0] == L'-') return false;
      prefixEnd = i + 1;
      prefixAscii = ascii;
    } else if (here == L'\\') {
      return false;
    } else if (here == L' ') {
      const WCHAR next = path[i + 1];
      if (nameStart || next == 0 || next == joiner || platformIsDirectorySeparator(next)) return false;
    }
    nameStart = separator;
    ++i;
  }
  printableAscii = ascii;
  if (prefixEnd != known) {
    std::memcpy(pass.checkedPrefix.text, path, sizeof(WCHAR) * static_cast<size_t>(prefixEnd));
    if (prefixAscii) std::memcpy(pass.checkedPrefix.bytes, bytes, static_cast<size_t>(prefixEnd));
    pass.checkedPrefix.length = prefixEnd;
    pass.checkedPrefix.ascii = prefixAscii;
    pass.checkedPrefix.joiner = joiner;
  }
  return true;
}

}  // namespace

bool encodeListLine(LPCWSTR path, int pathLength, ListLine& encoded, const char* asciiName, int nameLength) {
  char* line = encoded.bytes;
  int length = 0;
  // The scan stops at the terminator, which must stand where the length says.
  if (pathLength < 0 || pathLength > kLongestListedPath || path[pathLength] != 0) return false;
  if (nameLength < 0 || nameLength > pathLength) asciiName = nullptr;
  bool printableAscii = false;
  if (!readsAlike(path, pathLength, asciiName, pathLength - nameLength, line, printableAscii)) return false;
  // A leading "-" would be read as an option by packers that take names from their list.
  WCHAR prefixed[kLongestListedPath + 1];
  LPCWSTR listed = path;
  int listedLength = pathLength;
  if (path[0] == L'-') {
    if (pathLength + 2 > kLongestListedPath) return false;
    prefixed[0] = L'.';
    prefixed[1] =
        platformIsDirectorySeparator(settings.pathSeparator) ? settings.pathSeparator : PLATFORM_DEFAULT_PATH_SEPARATOR;
    for (int i = 0; i <= pathLength; ++i) prefixed[2 + i] = path[i];
    listed = prefixed;
    listedLength = pathLength + 2;
  }
  const UINT codePage = static_cast<UINT>(settings.listCodePage);
  if (printableAscii && settings.printableAsciiIsItself) {
    // The bytes are the characters, and they read back as themselves; the
    // scan has written them, bar the "./" before a leading "-".
    if (listed != path) {
      for (int i = 0; i < listedLength; ++i) line[i] = static_cast<char>(listed[i]);
    }
    length = listedLength;
  } else {
    const int bytes = WideCharToMultiByte(codePage, 0, listed, -1, line, kLongestEncodedPath + 1, nullptr, nullptr);
    if (bytes <= 1) return false;
    for (int i = 0; i < bytes - 1; ++i) {
      if (static_cast<unsigned char>(line[i]) < 32) return false;
    }
    WCHAR back[kLongestListedPath + 1];
    if (MultiByteToWideChar(codePage, 0, line, -1, back, kLongestListedPath + 1) == 0) return false;
    if (!sameText(back, listed)) return false;
    length = bytes - 1;
  }
  encoded.pathBytes = length;
  for (int i = 0; settings.lineSeparator[i] != 0 && i < 2; ++i)
    line[length++] = static_cast<char>(settings.lineSeparator[i]);
  encoded.length = length;
  return true;
}

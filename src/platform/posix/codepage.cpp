// Code-page conversion. Code pages 0 and 1 are UTF-8 with the exact round
// trip of escaped bytes, 65001 is UTF-8 alone; any other number n is iconv's "CP<n>", where
// a character the code page lacks becomes the default character.
#include <iconv.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "internal.h"
#include "utf8.h"

namespace {

constexpr WCHAR kReplacement = 0xFFFD;
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

bool isUtf8(UINT codePage) { return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_UTF8; }

// The converters of the code page used last on this thread: list files use
// one code page for a whole pass.
struct Converters {
  UINT codePage = CP_UTF8;
  iconv_t toWide = kNoConverter;
  iconv_t fromWide = kNoConverter;
};

Converters& convertersFor(UINT codePage) {
  thread_local Converters c;
  if (c.codePage != codePage) {
    if (c.toWide != kNoConverter) iconv_close(c.toWide);
    if (c.fromWide != kNoConverter) iconv_close(c.fromWide);
    const std::string name = "CP" + std::to_string(codePage);
    c.codePage = codePage;
    c.toWide = iconv_open("WCHAR_T", name.c_str());
    c.fromWide = iconv_open(name.c_str(), "WCHAR_T");
  }
  return c;
}

// Runs iconv over the whole input; an input unit it cannot take is skipped
// and replaced by `substitute`.
template <typename Out>
bool convert(iconv_t cd, const char* in, size_t inBytes, size_t unit, Out& out, const Out& substitute,
             bool& substituted) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  alignas(WCHAR) char chunk[512];
  auto* src = const_cast<char*>(in);
  size_t left = inBytes;
  for (;;) {
    char* dst = chunk;
    size_t room = sizeof chunk;
    // Once the input is used up, one more call ends any shift state.
    const bool flushing = left == 0;
    const size_t r = flushing ? iconv(cd, nullptr, nullptr, &dst, &room) : iconv(cd, &src, &left, &dst, &room);
    const int error = r == static_cast<size_t>(-1) ? errno : 0;
    out.append(reinterpret_cast<const typename Out::value_type*>(chunk),
               static_cast<size_t>(dst - chunk) / sizeof(typename Out::value_type));
    if (error == E2BIG) continue;
    if (!flushing && (error == EILSEQ || error == EINVAL)) {
      const size_t skip = left < unit ? left : unit;
      src += skip;
      left -= skip;
      out += substitute;
      substituted = true;
      continue;
    }
    if (error != 0) return false;
    if (flushing) return true;
  }
}

bool wideToBytes(UINT codePage, LPCWSTR text, size_t length, LPCSTR defaultChar, std::string& out, bool& usedDefault) {
  Converters& c = convertersFor(codePage);
  if (c.fromWide == kNoConverter) return false;
  const std::string substitute = defaultChar != nullptr && *defaultChar != 0 ? std::string(defaultChar) : "?";
  return convert(c.fromWide, reinterpret_cast<const char*>(text), length * sizeof(WCHAR), sizeof(WCHAR), out,
                 substitute, usedDefault);
}

bool bytesToWide(UINT codePage, LPCSTR bytes, size_t length, std::wstring& out) {
  Converters& c = convertersFor(codePage);
  if (c.toWide == kNoConverter) return false;
  bool substituted = false;
  return convert(c.toWide, bytes, length, 1, out, std::wstring(1, kReplacement), substituted);
}

// The platform's size rules: a size of 0 asks for the length needed; a
// buffer too small fails and keeps its old contents.
template <typename Char>
int deliver(const std::basic_string<Char>& text, Char* dest, int room) {
  if (text.size() > static_cast<size_t>(INT_MAX)) {
    return posix::fail(ERROR_NOT_ENOUGH_MEMORY, 0);
  }
  const int needed = static_cast<int>(text.size());
  if (room == 0) return needed;
  if (needed > room) {
    return posix::fail(ERROR_INSUFFICIENT_BUFFER, 0);
  }
  if (needed > 0) std::memcpy(dest, text.data(), text.size() * sizeof(Char));
  return needed;
}

// UTF-8 straight between the caller's buffers, as every list line and
// deletion of a pass goes this way. A buffer that may be too small is
// counted first, so that it keeps its contents on failure; one that holds
// the longest possible text is written at once.
constexpr char kReplacementBytes[3] = {'\xEF', '\xBF', '\xBD'};  // U+FFFD
constexpr size_t kLongestUtf8 = 4;

// Code page 65001 is UTF-8 as Windows has it: an escaped byte, which no
// valid UTF-8 gives, is no character of it and becomes U+FFFD both ways.
// Code pages 0 and 1 are the name's own bytes.
bool isEscapedByte(WCHAR c) { return c >= 0xDC80 && c <= 0xDCFF; }

char* putUtf8(WCHAR c, char* dest, bool strict) {
  if (c < 0x80) {
    *dest++ = static_cast<char>(c);
    return dest;
  }
  char bytes[4];
  const int n = strict && isEscapedByte(c) ? 0 : posix::encodeUtf8(c, bytes);
  const char* from = n != 0 ? bytes : kReplacementBytes;
  for (int k = 0; k < (n != 0 ? n : 3); ++k) *dest++ = from[k];
  return dest;
}

size_t utf8Length(WCHAR c, bool strict) {
  if (c < 0x80) return 1;
  char bytes[4];
  const int n = strict && isEscapedByte(c) ? 0 : posix::encodeUtf8(c, bytes);
  return n != 0 ? static_cast<size_t>(n) : 3;
}

// What to give back when `needed` units cannot or need not be written into
// `room` (a room of 0 asks for the size only); -1 when they are to be written.
int unwritable(size_t needed, int room) {
  if (needed > static_cast<size_t>(INT_MAX)) {
    return posix::fail(ERROR_NOT_ENOUGH_MEMORY, 0);
  }
  if (room == 0) return static_cast<int>(needed);
  if (needed > static_cast<size_t>(room)) {
    return posix::fail(ERROR_INSUFFICIENT_BUFFER, 0);
  }
  return -1;
}

int wideToUtf8(LPCWSTR text, size_t length, LPSTR dest, int room, bool strict) {
  if (room > 0 && length <= static_cast<size_t>(room) / kLongestUtf8) {
    char* end = dest;
    for (size_t i = 0; i < length; ++i) end = putUtf8(text[i], end, strict);
    return static_cast<int>(end - dest);
  }
  size_t needed = 0;
  for (size_t i = 0; i < length; ++i) needed += utf8Length(text[i], strict);
  if (const int result = unwritable(needed, room); result >= 0) return result;
  for (size_t i = 0; i < length; ++i) dest = putUtf8(text[i], dest, strict);
  return static_cast<int>(needed);
}

size_t takeUtf8(LPCSTR bytes, size_t left, WCHAR& out, bool strict) {
  if (static_cast<unsigned char>(bytes[0]) < 0x80) {
    out = static_cast<WCHAR>(bytes[0]);
    return 1;
  }
  const size_t taken = posix::decodeUtf8(bytes, left, out);
  if (strict && isEscapedByte(out)) out = kReplacement;
  return taken;
}

// Every byte gives at most one character.
int utf8ToWide(LPCSTR bytes, size_t length, LPWSTR dest, int room, bool strict) {
  if (room > 0 && length <= static_cast<size_t>(room)) {
    LPWSTR end = dest;
    for (size_t i = 0; i < length;) i += takeUtf8(bytes + i, length - i, *end++, strict);
    return static_cast<int>(end - dest);
  }
  size_t needed = 0;
  WCHAR c = 0;
  for (size_t i = 0; i < length; ++needed) i += takeUtf8(bytes + i, length - i, c, strict);
  if (const int result = unwritable(needed, room); result >= 0) return result;
  for (size_t i = 0; i < length;) i += takeUtf8(bytes + i, length - i, *dest++, strict);
  return static_cast<int>(needed);
}

}  // namespace

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar) {
  if (dwFlags != 0) return posix::refuse("WideCharToMultiByte", 0);
  if (lpWideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && lpMultiByteStr == nullptr)) {
    return posix::fail(ERROR_INVALID_PARAMETER, 0);
  }
  // -1: the terminated text, its terminator counted.
  const size_t length =
      cchWideChar == -1 ? static_cast<size_t>(lstrlenW(lpWideCharStr)) + 1 : static_cast<size_t>(cchWideChar);
  if (isUtf8(CodePage)) {
    if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = FALSE;
    return wideToUtf8(lpWideCharStr, length, lpMultiByteStr, cbMultiByte, CodePage == CP_UTF8);
  }
  std::string bytes;
  bool usedDefault = false;
  if (!wideToBytes(CodePage, lpWideCharStr, length, lpDefaultChar, bytes, usedDefault)) {
    return posix::fail(ERROR_INVALID_PARAMETER, 0);
  }
  if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
  return deliver(bytes, lpMultiByteStr, cbMultiByte);
}

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar) {
  if (dwFlags != 0) return posix::refuse("MultiByteToWideChar", 0);
  if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && lpWideCharStr == nullptr)) {
    return posix::fail(ERROR_INVALID_PARAMETER, 0);
  }
  const size_t length = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  if (isUtf8(CodePage)) return utf8ToWide(lpMultiByteStr, length, lpWideCharStr, cchWideChar, CodePage == CP_UTF8);
  std::wstring text;
  if (!bytesToWide(CodePage, lpMultiByteStr, length, text)) {
    return posix::fail(ERROR_INVALID_PARAMETER, 0);
  }
  return deliver(text, lpWideCharStr, cchWideChar);
}

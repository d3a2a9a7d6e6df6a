// UTF-8 with an exact round trip for bytes that do not decode: each such
// byte b becomes U+DC00 + b on the way in and b again on the way out.
#include "utf8.h"

#include <cstdint>

#include "internal.h"

namespace {

constexpr uint32_t kEscapeFirst = 0xDC80;
constexpr uint32_t kEscapeLast = 0xDCFF;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the well-formed sequence at s (1 to 4), or 0.
size_t sequenceAt(const unsigned char* s, size_t left, uint32_t& cp) {
  const unsigned char b = s[0];
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  size_t length;
  uint32_t low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    cp = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    cp = b & 0x0Fu;
    if (b == 0xE0) low = 0xA0;   // no overlong form
    if (b == 0xED) high = 0x9F;  // no surrogate
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    cp = b & 0x07u;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  if (left < length || s[1] < low || s[1] > high) return 0;
  for (size_t i = 1; i < length; ++i) {
    if (!isContinuation(s[i])) return 0;
    cp = cp << 6 | (s[i] & 0x3Fu);
  }
  return length;
}

}  // namespace

size_t posix::decodeUtf8(const char* s, size_t left, WCHAR& out) {
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  uint32_t cp = 0;
  const size_t n = sequenceAt(u, left, cp);
  if (n == 0) {
    out = static_cast<WCHAR>(0xDC00 + u[0]);
    return 1;
  }
  out = static_cast<WCHAR>(cp);
  return n;
}

std::wstring posix::wideFromBytes(const char* bytes, size_t length) {
  std::wstring out(length, L'\0');
  size_t count = 0;
  for (size_t i = 0; i < length; ++count) i += decodeUtf8(bytes + i, length - i, out[count]);
  out.resize(count);
  return out;
}

std::wstring posix::wideFromBytes(const std::string& bytes) { return wideFromBytes(bytes.data(), bytes.size()); }

bool posix::appendUtf8(std::string& out, WCHAR c) {
  char bytes[4];
  const int n = encodeUtf8(c, bytes);
  out.append(bytes, static_cast<size_t>(n));
  return n != 0;
}

int posix::encodeUtf8(WCHAR c, char (&out)[4]) {
  const auto cp = static_cast<uint32_t>(c);
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp >= kEscapeFirst && cp <= kEscapeLast) {
    out[0] = static_cast<char>(cp - 0xDC00);
    return 1;
  }
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | cp >> 6);
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | cp >> 12);
    out[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | cp >> 18);
  out[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

bool posix::bytesFromWide(const WCHAR* text, size_t length, std::string& out) {
  // Paths are mostly ASCII: copied as they are, without the encoder.
  out.resize(length);
  size_t i = 0;
  for (; i < length && static_cast<uint32_t>(text[i]) < 0x80; ++i) out[i] = static_cast<char>(text[i]);
  if (i == length) return true;
  out.resize(i);
  for (; i < length; ++i) {
    if (!appendUtf8(out, text[i])) {
      out.clear();
      return false;
    }
  }
  return true;
}

bool posix::bytesFromWide(const std::wstring& text, std::string& out) {
  return bytesFromWide(text.data(), text.size(), out);
}

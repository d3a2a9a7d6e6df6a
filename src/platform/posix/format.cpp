// Bounded formatting in the platform's wsprintf dialect: %s %c %d %i %u %x
// %X %p with the flags '-', '#' and '0' (in that order), width, precision
// and the size prefixes h, l, w, I32 and I64.
#include <cstdint>
#include <string>

#include "internal.h"

namespace {

constexpr size_t kFieldLimit = 0x7FFFFFFF;

// Where the text goes: at most room characters; the rest is dropped.
struct Sink {
  LPWSTR dest;
  size_t room;
  size_t used;
};

bool full(const Sink& s) { return s.used >= s.room; }

void put(Sink& s, WCHAR c) {
  if (!full(s)) s.dest[s.used++] = c;
}

void pad(Sink& s, WCHAR c, size_t count) {
  for (size_t i = 0; i < count && !full(s); ++i) put(s, c);
}

// Padding in front of a field gives way first when the buffer runs short:
// only as much of it as leaves room for the `after` characters behind it.
size_t fitPad(const Sink& s, size_t count, size_t after) {
  const size_t left = s.room - s.used;
  const size_t most = left > after ? left - after : 0;
  return count < most ? count : most;
}

struct Field {
  bool left = false;
  bool prefix = false;
  bool zero = false;
  size_t width = 0;
  size_t precision = 0;  // 0 means none, as the platform reads it
  enum class Size { Default, Narrow, Wide, Long64 } size = Size::Default;
};

size_t readNumber(LPCWSTR& f) {
  size_t n = 0;
  for (; *f >= L'0' && *f <= L'9'; ++f) {
    n = n * 10 + static_cast<size_t>(*f - L'0');
    if (n > kFieldLimit) n = kFieldLimit;
  }
  return n;
}

void putText(Sink& s, const Field& field, const WCHAR* text, size_t length) {
  if (!field.left && field.width > length) pad(s, L' ', fitPad(s, field.width - length, length));
  for (size_t i = 0; i < length && !full(s); ++i) put(s, text[i]);
  if (field.left && field.width > length) pad(s, L' ', field.width - length);
}

void putString(Sink& s, const Field& field, const WCHAR* text) {
  if (text == nullptr) text = L"(null)";
  // Never read beyond the precision: the text need not be terminated there.
  const size_t limit = field.precision > 0 ? field.precision : SIZE_MAX;
  size_t length = 0;
  while (length < limit && text[length] != 0) ++length;
  putText(s, field, text, length);
}

void putNarrowString(Sink& s, const Field& field, const char* text) {
  if (text == nullptr) return putString(s, field, nullptr);
  size_t length = 0;
  const size_t limit = field.precision > 0 ? field.precision : SIZE_MAX;
  while (length < limit && text[length] != 0) ++length;
  const std::wstring wide = posix::wideFromBytes(text, length);
  putString(s, field, wide.c_str());
}

// The precision counts the minus sign; the '0' flag widens it to the field.
void putNumber(Sink& s, const Field& field, uint64_t magnitude, bool negative, unsigned base, bool upper) {
  WCHAR digits[24];
  size_t count = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  do {
    digits[count++] = static_cast<WCHAR>(set[magnitude % base]);
    magnitude /= base;
  } while (magnitude != 0);
  const size_t length = count + (negative ? 1 : 0);
  size_t precision = field.precision > length ? field.precision : length;
  if (field.zero && !field.left && field.width > precision) precision = field.width;
  const size_t prefix = field.prefix && base == 16 ? 2 : 0;
  const size_t content = prefix + length;
  const size_t zeros = fitPad(s, precision - length, content);
  if (!field.left && field.width > precision) pad(s, L' ', fitPad(s, field.width - precision, zeros + content));
  if (prefix != 0) {
    put(s, L'0');
    put(s, upper ? L'X' : L'x');
  }
  if (negative) put(s, L'-');
  pad(s, L'0', zeros);
  while (count > 0 && !full(s)) put(s, digits[--count]);
  if (field.left && field.width > precision) pad(s, L' ', field.width - precision);
}

}  // namespace

int wvnsprintfW(LPWSTR pszDest, int cchDest, LPCWSTR pszFmt, va_list arglist) {
  if (pszDest == nullptr || cchDest <= 0) return -1;
  Sink s{pszDest, static_cast<size_t>(cchDest) - 1, 0};
  LPCWSTR f = pszFmt != nullptr ? pszFmt : L"";
  while (*f != 0 && !full(s)) {
    if (*f != L'%') {
      put(s, *f++);
      continue;
    }
    ++f;
    if (*f == L'%') {
      put(s, *f++);
      continue;
    }
    Field field;
    if (*f == L'-') {
      field.left = true;
      ++f;
    }
    if (*f == L'#') {
      field.prefix = true;
      ++f;
    }
    if (*f == L'0') {
      field.zero = true;
      ++f;
    }
    field.width = readNumber(f);
    if (*f == L'.') {
      ++f;
      field.precision = readNumber(f);
    }
    if (*f == L'h') {
      field.size = Field::Size::Narrow;
      ++f;
    } else if (*f == L'l' || *f == L'w') {
      field.size = Field::Size::Wide;
      ++f;
    } else if (*f == L'I') {
      ++f;
      if (f[0] == L'6' && f[1] == L'4') {
        field.size = Field::Size::Long64;
        f += 2;
      } else if (f[0] == L'3' && f[1] == L'2') {
        f += 2;
      }
    }
    const bool narrow = field.size == Field::Size::Narrow;
    const bool wide = field.size == Field::Size::Wide;
    const bool long64 = field.size == Field::Size::Long64;
    switch (*f) {
      case L'c':
      case L'C': {
        const int value = va_arg(arglist, int);
        const bool asNarrow = *f == L'c' ? narrow : !wide;
        WCHAR c = static_cast<WCHAR>(value);
        if (asNarrow) {
          const char byte = static_cast<char>(value);
          const std::wstring w = posix::wideFromBytes(&byte, 1);
          c = w.empty() ? L'?' : w[0];
        }
        putText(s, field, &c, 1);
        break;
      }
      case L's':
      case L'S':
        if (*f == L's' ? narrow : !wide) {
          putNarrowString(s, field, va_arg(arglist, const char*));
        } else {
          putString(s, field, va_arg(arglist, const WCHAR*));
        }
        break;
      case L'd':
      case L'i': {
        const int64_t value = long64 ? va_arg(arglist, long long) : va_arg(arglist, int);
        const uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        putNumber(s, field, magnitude, value < 0, 10, false);
        break;
      }
      case L'u':
      case L'x':
      case L'X': {
        const uint64_t value = long64 ? va_arg(arglist, unsigned long long) : va_arg(arglist, unsigned int);
        putNumber(s, field, value, false, *f == L'u' ? 10 : 16, *f == L'X');
        break;
      }
      case L'p': {
        Field p = field;
        p.precision = 2 * sizeof(void*);
        putNumber(s, p, reinterpret_cast<uintptr_t>(va_arg(arglist, void*)), false, 16, true);
        break;
      }
      default:
        // An unknown conversion leaves its character in the text as a plain
        // one; only its right-aligned width shows.
        if (!field.left) pad(s, L' ', fitPad(s, field.width, 0));
        continue;
    }
    ++f;
  }
  s.dest[s.used] = 0;
  // The platform reports a text that filled the buffer as cut, even when it
  // fit exactly.
  return full(s) ? -1 : static_cast<int>(s.used);
}

int wnsprintfW(LPWSTR pszDest, int cchDest, LPCWSTR pszFmt, ...) {
  va_list args;
  va_start(args, pszFmt);
  const int result = wvnsprintfW(pszDest, cchDest, pszFmt, args);
  va_end(args);
  return result;
}

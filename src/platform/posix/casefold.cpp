#include "casefold.h"

#include <cstdint>

namespace {

uint32_t code(WCHAR c) { return static_cast<uint32_t>(c); }

bool isEven(uint32_t u) { return (u & 1u) == 0; }

uint32_t foldCode(uint32_t u) {
  if (u < 0x80) return (u >= 'A' && u <= 'Z') ? u + 32 : u;
  if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return u + 32;
  if (u < 0x100) return u;
  if (u < 0x180) {
    if (u == 0x130) return u;  // dotted capital I has no small form of its own here
    if (u == 0x178) return 0xFF;
    if ((u < 0x138 || (u >= 0x14A && u < 0x178)) && isEven(u)) return u + 1;
    if (((u >= 0x139 && u < 0x149) || (u >= 0x179 && u < 0x17F)) && !isEven(u)) return u + 1;
    return u;
  }
  if (u >= 0x370 && u < 0x400) {
    if (u == 0x386) return 0x3AC;
    if (u >= 0x388 && u <= 0x38A) return u + 37;
    if (u == 0x38C) return 0x3CC;
    if (u == 0x38E || u == 0x38F) return u + 63;
    if (u >= 0x391 && u <= 0x3AB && u != 0x3A2) return u + 32;
    return u;
  }
  if (u >= 0x400 && u < 0x530) {
    if (u < 0x410) return u + 80;
    if (u < 0x430) return u + 32;
    if (u == 0x4C0) return 0x4CF;
    if (((u >= 0x460 && u < 0x482) || (u >= 0x48A && u < 0x4C0) || (u >= 0x4D0 && u < 0x530)) && isEven(u))
      return u + 1;
    if (u >= 0x4C1 && u < 0x4CF && !isEven(u)) return u + 1;
    return u;
  }
  if (u >= 0x531 && u <= 0x556) return u + 48;
  if (u == 0x1E9E) return 0xDF;
  if (((u >= 0x1E00 && u < 0x1E96) || (u >= 0x1EA0 && u < 0x1F00)) && isEven(u)) return u + 1;
  if (u >= 0xFF21 && u <= 0xFF3A) return u + 32;
  return u;
}

// Base letters of the small accented Latin letters from U+00E0 and from
// U+0100 ('.' where a letter has no plain base).
constexpr char kLatin1Base[] = "aaaaaa.ceeeeiiii.nooooo.ouuuuy.y";
constexpr char kLatinABase[] =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiii....jjkk.llllllllllnnnnnn...oooooo.."
    "rrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzz.";

bool isIgnored(uint32_t u) { return u == '-' || u == '\''; }

struct Weight {
  int group;        // symbols, digits, Latin letters, all else
  uint32_t base;    // the primary value within the group
  uint32_t accent;  // 0 for the plain letter
  int caseBit;      // 1 for a capital
  int widthBit;     // 1 for a full-width form
};

Weight weigh(WCHAR c) {
  uint32_t u = code(c);
  Weight w{0, 0, 0, 0, 0};
  if (u >= 0xFF01 && u <= 0xFF5E) {
    u -= 0xFEE0;
    w.widthBit = 1;
  }
  const uint32_t folded = foldCode(u);
  w.caseBit = folded != u ? 1 : 0;
  char base = 0;
  if (folded >= 'a' && folded <= 'z') {
    base = static_cast<char>(folded);
  } else if (folded >= 0xE0 && folded < 0x100) {
    base = kLatin1Base[folded - 0xE0];
  } else if (folded >= 0x100 && folded < 0x180) {
    base = kLatinABase[folded - 0x100];
  }
  if (base != 0 && base != '.') {
    w.group = 2;
    w.base = static_cast<uint32_t>(base);
    w.accent = folded == w.base ? 0 : folded;
  } else if (folded >= '0' && folded <= '9') {
    w.group = 1;
    w.base = folded;
  } else if (folded < 0xC0 || folded == 0xD7 || folded == 0xF7) {
    w.base = folded;
  } else {
    w.group = 3;
    w.base = folded;
  }
  return w;
}

int sign(long long d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// One level of comparison over the characters that are not ignored.
template <typename Key>
int compareLevel(const WCHAR* a, size_t na, const WCHAR* b, size_t nb, Key key) {
  size_t i = 0, j = 0;
  for (;;) {
    while (i < na && isIgnored(code(a[i]))) ++i;
    while (j < nb && isIgnored(code(b[j]))) ++j;
    if (i == na || j == nb) return (i == na ? 0 : 1) - (j == nb ? 0 : 1);
    const int d = sign(key(weigh(a[i])) - key(weigh(b[j])));
    if (d != 0) return d;
    ++i;
    ++j;
  }
}

}  // namespace

WCHAR posix::foldCase(WCHAR c) { return static_cast<WCHAR>(foldCode(code(c))); }

int posix::collate(const WCHAR* a, size_t na, const WCHAR* b, size_t nb, bool ignoreCase) {
  int d = compareLevel(a, na, b, nb, [](const Weight& w) { return static_cast<long long>(w.group) << 32 | w.base; });
  if (d == 0) d = compareLevel(a, na, b, nb, [](const Weight& w) { return static_cast<long long>(w.accent); });
  if (d == 0 && !ignoreCase) d = compareLevel(a, na, b, nb, [](const Weight& w) { return w.caseBit * 2LL; });
  if (d == 0) d = compareLevel(a, na, b, nb, [](const Weight& w) { return static_cast<long long>(w.widthBit); });
  if (d != 0) return d;
  // Hyphens and apostrophes decide last: more of them sorts later.
  size_t ia = 0, ib = 0;
  for (size_t i = 0; i < na; ++i) ia += isIgnored(code(a[i])) ? 1 : 0;
  for (size_t i = 0; i < nb; ++i) ib += isIgnored(code(b[i])) ? 1 : 0;
  return sign(static_cast<long long>(ia) - static_cast<long long>(ib));
}

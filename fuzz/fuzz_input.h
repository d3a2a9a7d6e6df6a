// Turning fuzz bytes into the program's inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform_win32.h"

namespace fuzz {

// Wide text: a byte is the character of that code (so seeds stay readable),
// except 0xFF, which takes the next two bytes as one 16-bit code unit, so
// that surrogates and every other BMP character are reachable too.
inline std::wstring wideText(const uint8_t* data, size_t size) {
  std::wstring text;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && i + 2 < size) {
      text += static_cast<WCHAR>(data[i + 1] << 8 | data[i + 2]);
      i += 2;
    } else {
      text += static_cast<WCHAR>(data[i]);
    }
  }
  return text;
}

// The input cut at each 0x00 byte into at most `count` fields (the last
// takes the rest, zeros included), missing fields empty.
inline std::vector<std::wstring> wideFields(const uint8_t* data, size_t size, size_t count) {
  std::vector<std::wstring> fields;
  size_t start = 0;
  for (size_t i = 0; i < size && fields.size() + 1 < count; ++i) {
    if (data[i] == 0) {
      fields.push_back(wideText(data + start, i - start));
      start = i + 1;
    }
  }
  fields.push_back(wideText(data + start, size - start));
  fields.resize(count);
  return fields;
}

// The program's name and the input's bytes cut at each 0x00 byte: the
// arguments a shell would pass (the last one, possibly empty, included).
inline std::vector<std::string> byteWords(const char* name, const uint8_t* data, size_t size) {
  std::vector<std::string> words{name};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  words.push_back(current);
  return words;
}

// A text cut to a field of `room` characters, terminator included.
template <size_t room>
void copyInto(WCHAR (&field)[room], const std::wstring& text) {
  size_t n = 0;
  for (; n + 1 < room && n < text.size() && text[n] != 0; ++n) field[n] = text[n];
  field[n] = 0;
}

}  // namespace fuzz

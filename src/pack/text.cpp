/*
 * Prepares names for messages and prints the lines. shown() steps through a name by the lengths
 * sequenceAt() finds and replaces what is malformed or a control character; callers apply it to a
 * name before joining it into a line, since say() and complain() pass their text on unchanged.
 */
#include "pack/text.h"

#include "platform_pack.h"

namespace {

// The length of the UTF-8 sequence at `at`, 0 when none starts there.
size_t sequenceAt(const std::string& text, size_t at) {
  // Past the end this gives 0, which is no continuation byte, so a sequence cut off by the end is
  // refused without reading beyond it.
  const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned lead = byte(at);
  size_t length = 0;
  // The range of the second byte, narrowed below to shut out overlong forms (E0, F0), surrogates
  // (ED) and values above U+10FFFF (F4).
  unsigned low = 0x80, high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  if (length == 0) return 0;
  for (size_t i = 1; i < length; ++i) {
    const unsigned next = byte(at + i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

}  // namespace

std::string pack::shown(const std::string& name) {
  std::string out;
  for (size_t at = 0; at < name.size();) {
    const size_t length = sequenceAt(name, at);
    const auto lead = static_cast<unsigned char>(name[at]);
    // C1 controls, the line and paragraph separators and the bidirectional controls as well.
    const bool control =
        lead < 0x20 || lead == 0x7F ||
        (length == 2 && lead == 0xC2 && static_cast<unsigned char>(name[at + 1]) < 0xA0) ||
        (length == 3 && name.compare(at, 2, "\xE2\x80") == 0 &&
         ((static_cast<unsigned char>(name[at + 2]) >= 0xA8 && static_cast<unsigned char>(name[at + 2]) <= 0xAE) ||
          static_cast<unsigned char>(name[at + 2]) == 0x8E || static_cast<unsigned char>(name[at + 2]) == 0x8F)) ||
        (length == 3 && name.compare(at, 2, "\xE2\x81") == 0 && static_cast<unsigned char>(name[at + 2]) >= 0xA6 &&
         static_cast<unsigned char>(name[at + 2]) <= 0xA9);
    if (length == 0 || control) {
      out += '?';
      // A malformed byte is skipped alone, so that reading resumes at the next one; a control
      // character goes whole, so the three bytes E2 80 AE give a single "?".
      at += length == 0 ? 1 : length;
    } else {
      out.append(name, at, length);
      at += length;
    }
  }
  return out;
}

void pack::say(const std::string& line) { platformPackPrint(false, line); }

void pack::complain(const std::string& line) { platformPackPrint(true, line); }

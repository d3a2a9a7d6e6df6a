/*
 * Walks a tar stream in 512-byte blocks and passes its members to the visitor as begin, data for
 * regular files, and end. Long-name and pax headers are not passed on: they fill an Extended that
 * overrides the next ordinary header and is then cleared. The outcome is whole only when a zero
 * block stands where a header is due; other endings give a fault text, after earlier members have
 * already reached the visitor.
 */
#include "pack/tar_reader.h"

#include <cstring>
#include <vector>

namespace {

constexpr size_t kBlock = 512;

// The text ends at its first zero byte; a field filled to its last byte has none and is taken at
// full length.
std::string field(const char* block, size_t offset, size_t length) {
  const char* start = block + offset;
  const void* zero = std::memchr(start, 0, length);
  return std::string(start, zero != nullptr ? static_cast<const char*>(zero) - start : length);
}

// An octal number, or GNU's base-256 form (its first byte's high bit set).
bool number(const char* block, size_t offset, size_t length, uint64_t& value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(block + offset);
  value = 0;
  if (bytes[0] & 0x80) {
    if (bytes[0] & 0x40) return false;  // negative
    value = bytes[0] & 0x3F;
    for (size_t i = 1; i < length; ++i) {
      // Checked before the shift: a value below 2^55 stays below 2^63 after it, so it also fits a
      // signed 64-bit time.
      if (value >> 55) return false;
      value = value << 8 | bytes[i];
    }
    return true;
  }
  size_t i = 0;
  while (i < length && bytes[i] == ' ') ++i;
  bool any = false;
  for (; i < length && bytes[i] >= '0' && bytes[i] <= '7'; ++i) {
    // Likewise, three more bits on a value below 2^60 stay below 2^63. "17 " gives 1, then 1 * 8 +
    // 7 = 15.
    if (value >> 60) return false;
    value = value << 3 | static_cast<uint64_t>(bytes[i] - '0');
    any = true;
  }
  // A blank field counts as 0; one that starts with something else, such as "x", is refused.
  return any || i == length || bytes[i] == 0 || bytes[i] == ' ';
}

bool checksumHolds(const char* block) {
  uint64_t stored = 0;
  if (!number(block, 148, 8, stored)) return false;
  uint64_t sum = 0;
  for (size_t i = 0; i < kBlock; ++i) {
    // The checksum's own eight bytes count as spaces, since the sum was formed before it was
    // filled in.
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(block[i]);
  }
  return sum == stored;
}

bool allZero(const char* block) {
  for (size_t i = 0; i < kBlock; ++i) {
    if (block[i] != 0) return false;
  }
  return true;
}

// "12.5" seconds as nanoseconds.
int64_t paxTime(const std::string& text) {
  int64_t seconds = 0, fraction = 0, scale = 1'000'000'000;
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) seconds = seconds * 10 + (text[i] - '0');
  if (i < text.size() && text[i] == '.') {
    // "12.5": scale falls to 100,000,000, the 5 adds 500,000,000, and the total is 12,500,000,000.
    // Digits after the ninth are dropped, as scale has reached 1.
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9' && scale > 1; ++i) {
      scale /= 10;
      fraction += (text[i] - '0') * scale;
    }
  }
  const int64_t total = seconds * 1'000'000'000 + fraction;
  return negative ? -total : total;
}

// What extension headers say about the member that follows them. The flags tell a value not given
// from one given as empty or 0.
struct Extended {
  bool hasName = false, hasTarget = false, hasSize = false, hasTime = false;
  std::string name, target;
  uint64_t size = 0;
  int64_t lastWrite = 0;
};

// A record is "LENGTH key=value" and a line end, the length counting the whole record with its own
// digits. In "12 path=a/b" plus line end, i stops at 2, so 12 - 2 - 2 = 8 characters are taken:
// "path=a/b".
void readPax(const std::string& records, Extended& extended) {
  size_t at = 0;
  while (at < records.size()) {
    size_t length = 0, i = at;
    while (i < records.size() && records[i] >= '0' && records[i] <= '9') length = length * 10 + (records[i++] - '0');
    // A malformed record ends the parsing; the values read before it stay.
    if (length == 0 || at + length > records.size() || i >= records.size() || records[i] != ' ') return;
    const std::string record = records.substr(i + 1, at + length - i - 2);  // without the line end
    at += length;
    const size_t equals = record.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = record.substr(0, equals), value = record.substr(equals + 1);
    if (key == "path") {
      extended.name = value;
      extended.hasName = true;
    } else if (key == "linkpath") {
      extended.target = value;
      extended.hasTarget = true;
    } else if (key == "size") {
      extended.size = 0;
      for (const char digit : value) {
        if (digit < '0' || digit > '9') break;
        extended.size = extended.size * 10 + static_cast<uint64_t>(digit - '0');
      }
      extended.hasSize = true;
    } else if (key == "mtime") {
      extended.lastWrite = paxTime(value);
      extended.hasTime = true;
    }
  }
}

}  // namespace

pack::ReadOutcome pack::readTar(ByteSource& source, MemberVisitor& visitor) {
  ReadOutcome outcome;
  char block[kBlock];
  Extended extended;
  std::vector<char> buffer(64 * 1024);
  bool failed = false;
  for (;;) {
    const size_t got = readFully(source, block, kBlock, failed);
    if (failed) {
      outcome.fault = "Lesefehler";
      return outcome;
    }
    if (got == 0) {
      // GNU tar ends with zero blocks; an end without them is a cut between members.
      outcome.fault = "abgeschnitten";
      return outcome;
    }
    if (got < kBlock) {
      outcome.fault = "abgeschnitten";
      return outcome;
    }
    // Must come before the checksum test: a zero block stores 0 but sums to 8 * 32 = 256, and
    // would be refused as a header.
    if (allZero(block)) {
      outcome.whole = true;
      return outcome;
    }
    if (!checksumHolds(block)) {
      outcome.fault = "kein tar-Kopf, wo einer stehen muss";
      return outcome;
    }
    uint64_t size = 0, mtime = 0;
    if (!number(block, 124, 12, size) || !number(block, 136, 12, mtime)) {
      outcome.fault = "unlesbarer tar-Kopf";
      return outcome;
    }
    const char type = block[156];
    if (type == 'L' || type == 'K' || type == 'x' || type == 'g') {
      // Bounds the allocation below, as the size comes from the stream.
      if (size > (64u << 20)) {
        outcome.fault = "unlesbarer tar-Kopf";
        return outcome;
      }
      // Content fills whole blocks, so the padding is read too and cut off afterwards: a size of
      // 513 reads 1024 bytes. A 'g' header is read only to reach the next one.
      std::string text(static_cast<size_t>((size + kBlock - 1) / kBlock * kBlock), '\0');
      if (readFully(source, text.data(), text.size(), failed) < text.size()) {
        outcome.fault = failed ? "Lesefehler" : "abgeschnitten";
        return outcome;
      }
      text.resize(static_cast<size_t>(size));
      if (type == 'L' || type == 'K') {
        const size_t zero = text.find('\0');
        if (zero != std::string::npos) text.resize(zero);
        (type == 'L' ? extended.name : extended.target) = text;
        (type == 'L' ? extended.hasName : extended.hasTarget) = true;
      } else if (type == 'x') {
        readPax(text, extended);
      }
      continue;
    }
    Member member;
    member.name = field(block, 0, 100);
    // GNU's own header has a space after "ustar" and uses the prefix bytes for other things, so it
    // must not match here.
    if (std::memcmp(block + 257, "ustar\0", 6) == 0) {
      const std::string prefix = field(block, 345, 155);
      if (!prefix.empty()) member.name = prefix + "/" + member.name;
    }
    member.target = field(block, 157, 100);
    member.lastWrite = static_cast<int64_t>(mtime) * 1'000'000'000;
    if (extended.hasName) member.name = extended.name;
    if (extended.hasTarget) member.target = extended.target;
    if (extended.hasSize) size = extended.size;
    if (extended.hasTime) member.lastWrite = extended.lastWrite;
    // The overrides hold for one member; kept longer, they would rename the next.
    extended = Extended{};
    switch (type) {
      case '0':
      case '\0':
      case '7':
        member.kind = PackStatus::Kind::file;
        break;
      case '2':
        member.kind = PackStatus::Kind::link;
        break;
      case '5':
        member.kind = PackStatus::Kind::directory;
        break;
      default:
        member.kind = PackStatus::Kind::other;
    }
    if (member.kind != PackStatus::Kind::link) member.target.clear();
    // Only files carry their size in content; a link's or a device's size field says nothing.
    const uint64_t content =
        (type == '1' || type == '2' || type == '3' || type == '4' || type == '5' || type == '6') ? 0 : size;
    member.size = member.kind == PackStatus::Kind::file ? content : 0;
    visitor.begin(member);
    // `left` counts the padded blocks to consume, `data` the real bytes among them: for 700 bytes
    // 1024 and 700, so the visitor gets 700 and the next header is still met at its block.
    uint64_t left = (content + kBlock - 1) / kBlock * kBlock;
    uint64_t data = content;
    while (left > 0) {
      const size_t want = static_cast<size_t>(left < buffer.size() ? left : buffer.size());
      const size_t read = readFully(source, buffer.data(), want, failed);
      const size_t useful = static_cast<size_t>(data < read ? data : read);
      if (useful > 0 && member.kind == PackStatus::Kind::file) visitor.data(buffer.data(), useful);
      data -= useful;
      left -= read;
      // Returns without end(), which is how a visitor can tell a member cut off from a finished
      // one.
      if (read < want) {
        outcome.fault = failed ? "Lesefehler" : "abgeschnitten";
        return outcome;
      }
    }
    visitor.end();
  }
}

#include "pack/zip_reader.h"

#include <algorithm>
#include <vector>

#include "pack/inflate.h"

namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064b50;

uint64_t little(const char* bytes, size_t count) {
  uint64_t value = 0;
  for (size_t i = count; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

// Bytes of the archive from an offset, at most `limit` of them.
class RangeSource : public pack::ByteSource {
 public:
  RangeSource(PackHandle file, uint64_t offset, uint64_t limit) : file_(file), offset_(offset), left_(limit) {}
  bool read(char* bytes, size_t count, size_t& got) override {
    if (count > left_) count = static_cast<size_t>(left_);
    got = 0;
    if (count == 0) return true;
    if (!platformPackReadAt(file_, offset_, bytes, count, got)) return false;
    offset_ += got;
    left_ -= got;
    return true;
  }
  uint64_t offset() const { return offset_; }

 private:
  PackHandle file_;
  uint64_t offset_;
  uint64_t left_;
};

bool readAt(PackHandle file, uint64_t offset, char* bytes, size_t count) {
  RangeSource source(file, offset, count);
  bool failed = false;
  return pack::readFully(source, bytes, count, failed) == count;
}

struct Entry {
  std::string name;
  uint16_t method = 0;
  uint16_t flags = 0;
  uint32_t crc = 0;
  uint64_t packedSize = 0;
  uint64_t size = 0;
  uint64_t localOffset = 0;
  uint32_t mode = 0;  // Unix mode, 0 when the maker was no Unix
  int64_t lastWrite = 0;
  bool hasTime = false;
  bool hasFineTime = false;  // from the NTFS extra, which wins over the Unix one
  uint16_t dosTime = 0, dosDate = 0;
};

// The extra fields that matter: zip64 sizes and offset, Info-ZIP's Unix time.
void readExtra(const std::string& extra, Entry& entry, bool central) {
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    const auto id = static_cast<uint16_t>(little(&extra[at], 2));
    const auto length = static_cast<size_t>(little(&extra[at + 2], 2));
    const size_t data = at + 4;
    if (data + length > extra.size()) return;
    if (id == 0x0001) {
      size_t field = data;
      auto take = [&](uint64_t& value) {
        if (value == 0xFFFFFFFFu && field + 8 <= data + length) {
          value = little(&extra[field], 8);
          field += 8;
        }
      };
      take(entry.size);
      take(entry.packedSize);
      if (central) take(entry.localOffset);
    } else if (id == 0x5455 && length >= 5 && (extra[data] & 1) && !entry.hasFineTime) {
      entry.lastWrite = static_cast<int64_t>(static_cast<int32_t>(little(&extra[data + 1], 4))) * 1'000'000'000;
      entry.hasTime = true;
    } else if (id == 0x000a && length >= 32 && little(&extra[data + 4], 2) == 1 && little(&extra[data + 6], 2) >= 24) {
      // NTFS times (7-Zip writes them): the last write first, in 100 ns since 1601.
      constexpr int64_t kTicksTo1970 = 116444736000000000LL;
      const auto ticks = static_cast<int64_t>(little(&extra[data + 8], 8));
      entry.lastWrite = (ticks - kTicksTo1970) * 100;
      entry.hasTime = entry.hasFineTime = true;
    }
    at = data + length;
  }
}

// A DOS date and time, taken as UTC: zip keeps no zone.
int64_t dosTime(uint16_t date, uint16_t time) {
  const int year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
  // Days from 1970-01-01 to the date (proleptic Gregorian).
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = y / 400;
  const int yoe = y - era * 400;
  const int mp = (month + 9) % 12;
  const int doy = (153 * mp + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = static_cast<int64_t>(era) * 146097 + doe - 719468;
  const int64_t seconds = days * 86400 + (time >> 11) * 3600 + ((time >> 5) & 63) * 60 + (time & 31) * 2;
  return seconds * 1'000'000'000;
}

pack::Member memberOf(const Entry& entry) {
  pack::Member member;
  // Bit 11: the name is UTF-8; else in the maker's code page.
  member.name = (entry.flags & 0x800) != 0 ? entry.name : platformPackZipOldName(entry.name);
  member.lastWrite = entry.hasTime ? entry.lastWrite : dosTime(entry.dosDate, entry.dosTime);
  const uint32_t type = entry.mode & 0170000;
  if (type == 0120000) {
    member.kind = PackStatus::Kind::link;
  } else if (type == 0040000 || (!entry.name.empty() && entry.name.back() == '/')) {
    member.kind = PackStatus::Kind::directory;
  } else if (type == 0 || type == 0100000) {
    member.kind = PackStatus::Kind::file;
  } else {
    member.kind = PackStatus::Kind::other;
  }
  member.size = member.kind == PackStatus::Kind::file ? entry.size : 0;
  return member;
}

// Collects a link's target, which zip stores as the member's content.
class TargetCollector : public pack::MemberVisitor {
 public:
  void begin(const pack::Member&) override {}
  void data(const char* bytes, size_t count) override {
    if (target.size() + count <= 65536) target.append(bytes, count);
  }
  void end() override {}
  std::string target;
};

// Decodes one member's content from `source` into `visitor`; the fault, or empty.
std::string decodeInto(const Entry& entry, pack::ByteSource& source, pack::MemberVisitor& visitor, bool sizeKnown) {
  uint64_t produced = 0;
  uint32_t crc = 0;
  if (entry.method == 8) {
    if (!pack::inflate(source, visitor, produced, crc)) return "beschädigt oder abgeschnitten";
  } else if (entry.method == 0) {
    if (!sizeKnown) return "ungespeicherte Größe";
    std::vector<char> buffer(65536);
    uint64_t left = entry.packedSize;
    while (left > 0) {
      bool failed = false;
      const size_t want = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
      const size_t got = pack::readFully(source, buffer.data(), want, failed);
      if (got > 0) {
        crc = pack::crc32(crc, buffer.data(), got);
        produced += got;
        visitor.data(buffer.data(), got);
      }
      if (got < want) return failed ? "Lesefehler" : "abgeschnitten";
      left -= got;
    }
  } else {
    return "Packmethode " + std::to_string(entry.method) + " nicht lesbar";
  }
  if (sizeKnown && (produced != entry.size || crc != entry.crc)) return "Prüfsumme oder Größe stimmt nicht";
  return "";
}

// Gives one entry on: a link with its target read first, a file with its content.
std::string visitEntry(const Entry& entry, pack::ByteSource& source, pack::MemberVisitor& visitor, bool sizeKnown) {
  pack::Member member = memberOf(entry);
  if (member.kind == PackStatus::Kind::link) {
    TargetCollector collector;
    const std::string fault = decodeInto(entry, source, collector, sizeKnown);
    if (!fault.empty()) return fault;
    member.target = collector.target;
    visitor.begin(member);
    visitor.end();
    return "";
  }
  visitor.begin(member);
  if (member.kind != PackStatus::Kind::file) {
    TargetCollector ignored;
    const std::string fault = decodeInto(entry, source, ignored, sizeKnown);
    if (fault.empty()) visitor.end();
    return fault;
  }
  const std::string fault = decodeInto(entry, source, visitor, sizeKnown);
  if (fault.empty()) visitor.end();
  return fault;
}

// Where the central directory is, from the end record (and zip64's).
bool findDirectory(PackHandle file, uint64_t fileSize, uint64_t& offset, uint64_t& count) {
  const uint64_t tail = std::min<uint64_t>(fileSize, 65535 + 22);
  std::string bytes(static_cast<size_t>(tail), '\0');
  if (!readAt(file, fileSize - tail, bytes.data(), bytes.size())) return false;
  for (size_t at = bytes.size() >= 22 ? bytes.size() - 22 + 1 : 0; at-- > 0;) {
    if (little(&bytes[at], 4) != kEndSignature) continue;
    count = little(&bytes[at + 10], 2);
    offset = little(&bytes[at + 16], 4);
    const uint64_t endAt = fileSize - tail + at;
    if ((count == 0xFFFF || offset == 0xFFFFFFFFu) && endAt >= 20) {
      char locator[20];
      if (!readAt(file, endAt - 20, locator, 20) || little(locator, 4) != kEnd64LocatorSignature) return false;
      char record[56];
      if (!readAt(file, little(locator + 8, 8), record, 56) || little(record, 4) != kEnd64Signature) return false;
      count = little(record + 32, 8);
      offset = little(record + 48, 8);
    }
    return true;
  }
  return false;
}

// What the local header and the central directory's entry both hold, in the same order from the version needed
// on: flags, method, time, date, CRC and the two sizes.
void takeSharedFields(const char* fields, Entry& entry) {
  entry.flags = static_cast<uint16_t>(little(fields + 2, 2));
  entry.method = static_cast<uint16_t>(little(fields + 4, 2));
  entry.dosTime = static_cast<uint16_t>(little(fields + 6, 2));
  entry.dosDate = static_cast<uint16_t>(little(fields + 8, 2));
  entry.crc = static_cast<uint32_t>(little(fields + 10, 4));
  entry.packedSize = little(fields + 14, 4);
  entry.size = little(fields + 18, 4);
}

// The local header's start of data, with the header's own fields.
bool readLocal(PackHandle file, uint64_t offset, Entry& entry, uint64_t& dataAt, bool takeFields) {
  char header[30];
  if (!readAt(file, offset, header, 30) || little(header, 4) != kLocalSignature) return false;
  const auto nameLength = static_cast<size_t>(little(header + 26, 2));
  const auto extraLength = static_cast<size_t>(little(header + 28, 2));
  if (takeFields) {
    takeSharedFields(header + 4, entry);
    std::string name(nameLength, '\0'), extra(extraLength, '\0');
    if (!readAt(file, offset + 30, name.data(), nameLength) ||
        !readAt(file, offset + 30 + nameLength, extra.data(), extraLength))
      return false;
    entry.name = name;
    readExtra(extra, entry, false);
  }
  dataAt = offset + 30 + nameLength + extraLength;
  return true;
}

// Without the central directory: member after member from the front, as far as they go.
pack::ReadOutcome readFromFront(PackHandle file, uint64_t fileSize, pack::MemberVisitor& visitor) {
  pack::ReadOutcome outcome;
  uint64_t offset = 0;
  for (;;) {
    char signature[4];
    if (!readAt(file, offset, signature, 4)) break;
    const uint64_t found = little(signature, 4);
    if (found != kLocalSignature) break;
    Entry entry;
    uint64_t dataAt = 0;
    if (!readLocal(file, offset, entry, dataAt, true)) break;
    const bool described = (entry.flags & 8) != 0;
    if (described && entry.method != 8) break;
    // The local header knows no mode: a link cannot be told from a file here.
    RangeSource source(file, dataAt, fileSize - dataAt);
    if (!visitEntry(entry, source, visitor, !described).empty()) break;
    // After a member with a data descriptor the decoder has read ahead past
    // the stream's end, which it does not report: the reading stops there.
    if (described) break;
    offset = dataAt + entry.packedSize;
  }
  outcome.fault = "abgeschnitten (ohne Inhaltsverzeichnis)";
  return outcome;
}

}  // namespace

pack::ReadOutcome pack::readZip(PackHandle archive, MemberVisitor& visitor) {
  ReadOutcome outcome;
  PackStatus status;
  if (!platformPackStatus(archive, status)) {
    outcome.fault = "Lesefehler";
    return outcome;
  }
  uint64_t offset = 0, count = 0;
  if (!findDirectory(archive, status.size, offset, count)) return readFromFront(archive, status.size, visitor);
  for (uint64_t i = 0; i < count; ++i) {
    char header[46];
    if (!readAt(archive, offset, header, 46) || little(header, 4) != kCentralSignature) {
      outcome.fault = "Inhaltsverzeichnis beschädigt";
      return outcome;
    }
    Entry entry;
    const auto maker = static_cast<unsigned>(little(header + 4, 2) >> 8);
    takeSharedFields(header + 6, entry);
    const auto nameLength = static_cast<size_t>(little(header + 28, 2));
    const auto extraLength = static_cast<size_t>(little(header + 30, 2));
    const auto commentLength = static_cast<size_t>(little(header + 32, 2));
    if (maker == 3) entry.mode = static_cast<uint32_t>(little(header + 38, 4) >> 16);
    entry.localOffset = little(header + 42, 4);
    std::string name(nameLength, '\0'), extra(extraLength, '\0');
    if (!readAt(archive, offset + 46, name.data(), nameLength) ||
        !readAt(archive, offset + 46 + nameLength, extra.data(), extraLength)) {
      outcome.fault = "Inhaltsverzeichnis beschädigt";
      return outcome;
    }
    entry.name = name;
    readExtra(extra, entry, true);
    offset += 46 + nameLength + extraLength + commentLength;
    uint64_t dataAt = 0;
    if (!readLocal(archive, entry.localOffset, entry, dataAt, false)) {
      outcome.fault = "Eintrag beschädigt";
      return outcome;
    }
    RangeSource source(archive, dataAt, entry.packedSize);
    const std::string fault = visitEntry(entry, source, visitor, true);
    if (!fault.empty()) {
      outcome.fault = fault;
      return outcome;
    }
  }
  outcome.whole = true;
  return outcome;
}

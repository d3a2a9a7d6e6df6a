/*
 * Reads an archive by running 7-Zip twice: first for a listing, then for the contents of all
 * members, which arrive as one stream without marks between them. readSevenZip cuts that stream by
 * the listed sizes and hands the pieces to the visitor, so it depends on both runs going through
 * the members in the same order. sevenZipMember turns one block of the listing into a Member. The
 * outcome is whole only if the bytes come out exactly even and both runs exit with 0.
 */
#include "pack/seven_zip_reader.h"

#include <vector>

#include "pack/tools.h"
#include "platform_pack.h"

namespace {

using Kind = PackStatus::Kind;

// The value of `key = value` in a listing block, or false.
bool field(const std::string& block, const std::string& key, std::string& value) {
  const std::string wanted = key + " = ";
  for (size_t start = 0; start < block.size();) {
    size_t end = block.find('\n', start);
    if (end == std::string::npos) end = block.size();
    // Compared at the start of a line only, so that "Size" does not match within "Packed Size =
    // 5".
    if (block.compare(start, wanted.size(), wanted) == 0) {
      value = block.substr(start + wanted.size(), end - start - wanted.size());
      return true;
    }
    start = end + 1;
  }
  return false;
}

// Exactly `count` digits from `from`; a text that is too short gives false, so callers can name
// fixed positions without checking the length first.
bool number(const std::string& text, size_t from, size_t count, int64_t& value) {
  if (from + count > text.size()) return false;
  value = 0;
  for (size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// "2026-12-22 09:30:00.1234567" as nanoseconds since 1970, the clock's reading taken as UTC.
bool shownTime(const std::string& text, int64_t& moment) {
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!number(text, 0, 4, year) || !number(text, 5, 2, month) || !number(text, 8, 2, day) ||
      !number(text, 11, 2, hour) || !number(text, 14, 2, minute) || !number(text, 17, 2, second) || month < 1 ||
      month > 12)
    return false;
  int64_t fraction = 0;
  if (text.size() > 20 && text[19] == '.') {
    // Scales the fraction to nanoseconds: ".1234567" has seven digits, so 1234567 is multiplied by
    // 10 twice, giving 123456700. Digits after the ninth are dropped.
    const size_t digits = text.size() - 20 < 9 ? text.size() - 20 : 9;
    if (!number(text, 20, digits, fraction)) return false;
    for (size_t i = digits; i < 9; ++i) fraction *= 10;
  }
  // Days from 1970-01-01 (proleptic Gregorian).
  const int64_t y = year - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yearOfEra = y - era * 400;
  // The year is counted from March, so that a leap day falls at its end and shifts no month.
  // December is month 9: (153 * 9 + 2) / 5 = 275 days before it, and the 22nd gives day 296.
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-01 itself, era 4 and day 135080 give 584388 + 135080 - 719468 = 0.
  const int64_t days = era * 146097 + dayOfEra - 719468;
  moment = ((days * 24 + hour) * 60 + minute) * 60 + second;
  moment = moment * 1'000'000'000 + fraction;
  return true;
}

// Runs 7-Zip with its output to us; false when it does not start.
bool runSevenZip(pack::Pipeline& pipeline, const std::string& program, const std::vector<std::string>& arguments,
                 PackHandle& output) {
  PackHandle writeEnd = kNoPackHandle;
  if (!platformPackPipe(output, writeEnd)) return false;
  const bool started = pipeline.start(program, arguments, kNoPackHandle, writeEnd);
  // Our copy of the write end must go once the child has its own; while it stayed open, reading
  // `output` would never come to an end.
  platformPackClose(writeEnd);
  if (!started) {
    platformPackClose(output);
    output = kNoPackHandle;
  }
  return started;
}

bool readSome(PackHandle from, char* bytes, size_t count, size_t& got) {
  return platformPackRead(from, bytes, count, got);
}

}  // namespace

// False for a block without a path or with a size that is not a number; the caller then leaves the
// block out.
bool pack::sevenZipMember(const std::string& block, Member& member) {
  std::string path, size, modified, attributes;
  if (!field(block, "Path", path) || path.empty()) return false;
  member = Member();
  member.name = path;
  if (platformPackWindowsStyle()) {
    for (char& c : member.name) {
      if (c == '\\') c = '/';
    }
  }
  field(block, "Attributes", attributes);
  const size_t blank = attributes.find(' ');
  const std::string windows = attributes.substr(0, blank);
  // The attributes may hold Windows letters, a blank and then a Unix mode: "A -rw-r--r--" gives
  // "A" and '-'. Without a Unix part the type defaults to '-', so that only a 'D' among the
  // letters makes it something other than a file.
  const char unixType = blank != std::string::npos && blank + 1 < attributes.size() ? attributes[blank + 1] : '-';
  if (windows.find('D') != std::string::npos || unixType == 'd') {
    member.kind = Kind::directory;
  } else if (unixType == 'l') {
    member.kind = Kind::link;
  } else if (unixType == '-') {
    member.kind = Kind::file;
  } else {
    member.kind = Kind::other;
  }
  int64_t bytes = 0;
  // An absent or empty size counts as 0, so no bytes are taken from the stream for this member.
  if (field(block, "Size", size) && !size.empty()) {
    if (!number(size, 0, size.size(), bytes)) return false;
  }
  member.size = static_cast<uint64_t>(bytes);
  int64_t shown = 0;
  // shownTime reads the local clock as if it were UTC, and platformPackFromShownLocal corrects
  // that. A time that cannot be read leaves `lastWrite` at 0 and does not reject the member.
  if (field(block, "Modified", modified) && shownTime(modified, shown)) {
    member.lastWrite = platformPackFromShownLocal(shown);
  }
  return true;
}

pack::ReadOutcome pack::readSevenZip(const std::string& path, MemberVisitor& visitor) {
  ReadOutcome outcome;
  std::string program;
  if (!findTool("7z", program)) {
    outcome.fault = "7-Zip (7z) fehlt";
    return outcome;
  }
  // The listing, whole, before any bytes: it says how to split them.
  std::string listing;
  {
    Pipeline pipeline;
    PackHandle output = kNoPackHandle;
    // "--" ends the options, so that a path beginning with "-" is still taken as a path.
    if (!runSevenZip(pipeline, program, {"7z", "l", "-slt", "-ba", "-bd", "-sccUTF-8", "--", path}, output)) {
      outcome.fault = "7-Zip startet nicht";
      return outcome;
    }
    char bytes[65536];
    size_t got = 0;
    while (readSome(output, bytes, sizeof bytes, got) && got > 0) listing.append(bytes, got);
    platformPackClose(output);
    // Waits only after the output was read to its end: 7-Zip would block on a full pipe, and both
    // sides would wait for each other.
    const std::vector<int> codes = pipeline.wait();
    if (codes.empty() || codes[0] != 0) {
      outcome.fault =
          "7-Zip kann das Archiv nicht lesen (Ergebniskode " + std::to_string(codes.empty() ? -1 : codes[0]) + ")";
      return outcome;
    }
  }
  std::vector<Member> members;
  std::string text;
  // Without the CRs a blank line between blocks is "\n\n" on every system.
  for (const char c : listing) {
    if (c != '\r') text += c;
  }
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find("\n\n", start);
    if (end == std::string::npos) end = text.size();
    Member member;
    if (sevenZipMember(text.substr(start, end - start), member)) members.push_back(member);
    start = end + 2;
  }
  Pipeline pipeline;
  PackHandle output = kNoPackHandle;
  if (!runSevenZip(pipeline, program, {"7z", "x", "-so", "-bd", "--", path}, output)) {
    outcome.fault = "7-Zip startet nicht";
    return outcome;
  }
  std::vector<char> buffer(65536);
  bool cut = false;
  for (const Member& member : members) {
    if (member.kind == Kind::directory) {
      visitor.begin(member);
      visitor.end();
      continue;
    }
    // A link's bytes are its target, which its visitor wants at its begin.
    Member link = member;
    if (member.kind != Kind::link) visitor.begin(member);
    uint64_t left = member.size;
    while (left > 0) {
      // Never asks for more than the member has left, since the next byte already belongs to the
      // following member.
      const size_t want = left < buffer.size() ? static_cast<size_t>(left) : buffer.size();
      size_t got = 0;
      if (!readSome(output, buffer.data(), want, got) || got == 0) break;
      if (member.kind == Kind::link) {
        link.target.append(buffer.data(), got);
      } else {
        visitor.data(buffer.data(), got);
      }
      left -= got;
    }
    // begin was held back until the target was complete. A link that is cut off gets neither begin
    // nor end, while a file that is cut off has had its begin.
    if (member.kind == Kind::link && left == 0) {
      link.size = 0;
      visitor.begin(link);
    }
    // Once bytes are lacking, the members after this one can no longer be located in the stream.
    if (left > 0) {
      cut = true;
      break;
    }
    visitor.end();
  }
  size_t got = 0;
  // The rest is read even after a cut, so that 7-Zip can finish and wait returns. After a full
  // pass, any byte here means that the listing and the contents disagree.
  bool extra = false;
  while (readSome(output, buffer.data(), buffer.size(), got) && got > 0) extra = true;
  platformPackClose(output);
  const std::vector<int> codes = pipeline.wait();
  // A wrong byte count is reported ahead of the exit code, which is looked at only when the bytes
  // came out even.
  if (cut || extra) {
    outcome.fault = cut ? "7-Zip gibt weniger Bytes aus als gelistet" : "7-Zip gibt mehr Bytes aus als gelistet";
  } else if (codes.empty() || codes[0] != 0) {
    outcome.fault = "7-Zip meldet einen Fehler (Ergebniskode " + std::to_string(codes.empty() ? -1 : codes[0]) + ")";
  } else {
    outcome.whole = true;
  }
  return outcome;
}

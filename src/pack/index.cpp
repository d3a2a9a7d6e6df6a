#include "pack/index.h"

#include "pack/archive_reader.h"
#include "pack/inflate.h"
#include "pack/text.h"
#include "platform_pack.h"

namespace {

using Kind = PackStatus::Kind;

// The format's name and version; another version is passed over like a stale index.
constexpr char kMagic[] = "tagesbund-pack Index 1\n";
constexpr size_t kMagicLength = sizeof kMagic - 1;
// Kind, size, last write and the two lengths: the least a member takes.
constexpr size_t kLeastMember = 1 + 8 + 8 + 4 + 4;
// Far beyond the index of any archive a night writes; a file larger is none of ours.
constexpr uint64_t kLargestIndex = uint64_t{1} << 32;

class Recorder : public pack::MemberVisitor {
 public:
  void begin(const pack::Member& member) override { members.push_back(member); }
  void data(const char*, size_t) override {}
  void end() override {}
  std::vector<pack::Member> members;
};

void put(std::string& out, uint64_t value, size_t count) {
  for (size_t i = 0; i < count; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

void putText(std::string& out, const std::string& text) {
  put(out, text.size(), 4);
  out += text;
}

// The archive's state the index fits, then its members, then the CRC-32 of all before it.
std::string encoded(const PackStatus& archive, const std::vector<pack::Member>& members) {
  std::string out(kMagic, kMagicLength);
  put(out, archive.size, 8);
  put(out, static_cast<uint64_t>(archive.lastWrite), 8);
  put(out, archive.inode, 8);
  put(out, members.size(), 8);
  for (const pack::Member& member : members) {
    put(out, static_cast<uint64_t>(member.kind), 1);
    put(out, member.size, 8);
    put(out, static_cast<uint64_t>(member.lastWrite), 8);
    putText(out, member.name);
    putText(out, member.target);
  }
  put(out, pack::crc32(0, out.data(), out.size()), 4);
  return out;
}

struct Cursor {
  const std::string& bytes;
  size_t at = 0;
  size_t end = 0;
  bool failed = false;

  uint64_t take(size_t count) {
    if (failed || end - at < count) {
      failed = true;
      return 0;
    }
    uint64_t value = 0;
    for (size_t i = count; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    at += count;
    return value;
  }

  std::string text() {
    const uint64_t length = take(4);
    if (failed || end - at < length) {
      failed = true;
      return {};
    }
    std::string out = bytes.substr(at, static_cast<size_t>(length));
    at += static_cast<size_t>(length);
    return out;
  }
};

bool decoded(const std::string& bytes, const PackStatus& archive, std::vector<pack::Member>& members) {
  if (bytes.size() < kMagicLength + 4 || bytes.compare(0, kMagicLength, kMagic) != 0) return false;
  Cursor crcAt{bytes, bytes.size() - 4, bytes.size()};
  if (crcAt.take(4) != pack::crc32(0, bytes.data(), bytes.size() - 4)) return false;
  Cursor cursor{bytes, kMagicLength, bytes.size() - 4};
  const uint64_t size = cursor.take(8);
  const auto lastWrite = static_cast<int64_t>(cursor.take(8));
  const uint64_t inode = cursor.take(8);
  const uint64_t count = cursor.take(8);
  if (cursor.failed || size != archive.size || lastWrite != archive.lastWrite || inode != archive.inode) return false;
  if (count > (cursor.end - cursor.at) / kLeastMember) return false;
  members.reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    pack::Member member;
    const uint64_t kind = cursor.take(1);
    if (kind > static_cast<uint64_t>(Kind::other)) return false;
    member.kind = static_cast<Kind>(kind);
    member.size = cursor.take(8);
    member.lastWrite = static_cast<int64_t>(cursor.take(8));
    member.name = cursor.text();
    member.target = cursor.text();
    if (cursor.failed) return false;
    members.push_back(std::move(member));
  }
  return cursor.at == cursor.end;
}

bool readWhole(PackHandle file, uint64_t size, std::string& bytes) {
  if (size > kLargestIndex) return false;
  bytes.resize(static_cast<size_t>(size));
  size_t done = 0;
  while (done < bytes.size()) {
    size_t got = 0;
    if (!platformPackRead(file, bytes.data() + done, bytes.size() - done, got) || got == 0) return false;
    done += got;
  }
  return true;
}

void notWritten(const std::string& path, const std::string& why) {
  pack::complain("tagesbund-pack: Index »" + pack::shown(path) + "« nicht geschrieben (" + why +
                 "); versions liest das Archiv selbst\n");
}

std::string lastError() { return platformPackErrorText(platformPackError()); }

}  // namespace

std::string pack::indexPathOf(const std::string& archivePath) { return archivePath + ".idx.$$$"; }

void pack::writeIndex(const std::string& archivePath, const Format& format) {
  const std::string path = indexPathOf(archivePath);
  const PackHandle archive = platformPackOpenRead(archivePath);
  PackStatus status;
  if (archive == kNoPackHandle || !platformPackStatus(archive, status)) {
    notWritten(path, lastError());
    platformPackClose(archive);
    return;
  }
  Recorder recorder;
  const ReadOutcome outcome = readArchive(archive, archivePath, format, recorder);
  platformPackClose(archive);
  if (!outcome.whole) {
    notWritten(path, outcome.fault);
    return;
  }
  const std::string bytes = encoded(status, recorder.members);
  const PackHandle file = platformPackCreateNew(path);
  if (file == kNoPackHandle) {
    notWritten(path, lastError());
    return;
  }
  PackStatus written;
  const bool known = platformPackStatus(file, written);
  if (platformPackShareWithGroup(file) && platformPackWrite(file, bytes.data(), bytes.size()) &&
      platformPackFlush(file) && platformPackFlushDirectoryOf(path)) {
    platformPackClose(file);
    return;
  }
  notWritten(path, lastError());
  platformPackClose(file);
  // What is left of it fails its CRC and is passed over.
  if (known) platformPackRemoveIfSame(path, written);
}

bool pack::indexedMembers(const std::string& archivePath, std::vector<Member>& members) {
  const PackHandle index = platformPackOpenRead(indexPathOf(archivePath));
  if (index == kNoPackHandle) return false;
  PackStatus indexStatus;
  std::string bytes;
  const bool read = platformPackStatus(index, indexStatus) && indexStatus.kind == Kind::file &&
                    readWhole(index, indexStatus.size, bytes);
  platformPackClose(index);
  if (!read) return false;
  const PackHandle archive = platformPackOpenRead(archivePath);
  PackStatus archiveStatus;
  const bool known = archive != kNoPackHandle && platformPackStatus(archive, archiveStatus);
  platformPackClose(archive);
  if (!known || archiveStatus.kind != Kind::file) return false;
  std::vector<Member> found;
  if (!decoded(bytes, archiveStatus, found)) return false;
  members = std::move(found);
  return true;
}

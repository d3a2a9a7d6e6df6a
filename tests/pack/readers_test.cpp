// The packer's readers on hand-made archives: tar headers of each kind, raw deflate,
// 7-Zip's technical listing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pack/inflate.h"
#include "pack/member.h"
#include "pack/seven_zip_reader.h"
#include "pack/tar_reader.h"
#include "platform_pack.h"

namespace {

class TextSource : public pack::ByteSource {
 public:
  explicit TextSource(std::string text) : text_(std::move(text)) {}
  bool read(char* bytes, size_t count, size_t& got) override {
    // Small pieces, so that no reader counts on whole blocks per read.
    got = std::min({count, text_.size() - at_, size_t{7}});
    std::memcpy(bytes, text_.data() + at_, got);
    at_ += got;
    return true;
  }

 private:
  std::string text_;
  size_t at_ = 0;
};

struct Seen {
  pack::Member member;
  std::string content;
  bool ended = false;
};

class Recorder : public pack::MemberVisitor {
 public:
  void begin(const pack::Member& member) override { seen.push_back(Seen{member, "", false}); }
  void data(const char* bytes, size_t count) override { seen.back().content.append(bytes, count); }
  void end() override { seen.back().ended = true; }
  std::vector<Seen> seen;
};

std::string octal(uint64_t value, size_t width) {
  std::string digits(width - 1, '0');
  for (size_t i = width - 1; i-- > 0; value >>= 3) digits[i] = static_cast<char>('0' + (value & 7));
  return digits;
}

// One header block (and its content, padded), as GNU tar writes it.
std::string entry(char type, const std::string& name, const std::string& content, const std::string& target = "",
                  bool base256 = false) {
  std::string block(512, '\0');
  block.replace(0, std::min<size_t>(name.size(), 100), name.substr(0, 100));
  block.replace(100, 7, "0000644");
  if (base256) {
    block[124] = static_cast<char>(0x80);
    uint64_t size = content.size();
    for (size_t i = 135; i > 124; --i, size >>= 8) block[i] = static_cast<char>(size & 0xFF);
  } else {
    block.replace(124, 11, octal(content.size(), 12));
  }
  block.replace(136, 11, octal(1'766'400'000, 12));
  block[156] = type;
  block.replace(157, target.size(), target);
  block.replace(257, 8, std::string("ustar  \0", 8));
  block.replace(148, 8, "        ");
  unsigned sum = 0;
  for (const char c : block) sum += static_cast<unsigned char>(c);
  block.replace(148, 7, octal(sum, 7) + '\0');
  std::string padded = content;
  padded.resize((content.size() + 511) / 512 * 512, '\0');
  return block + padded;
}

std::string pax(const std::string& key, const std::string& value) {
  std::string record = " " + key + "=" + value + "\n";
  size_t length = record.size() + 1;
  while (std::to_string(length).size() + record.size() != length) ++length;
  return std::to_string(length) + record;
}

TEST(TarReader, ReadsEveryHeaderKindGnuTarWrites) {
  const std::string longName = std::string(150, 'd') + "/" + "\xff" + "name";
  const std::string stream =
      entry('0', "plain.txt", "content") + entry('L', "././@LongLink", longName + '\0') +
      entry('0', longName.substr(0, 100), "long") + entry('K', "././@LongLink", "../" + std::string(120, 't')) +
      entry('2', "link", "", "short") +
      entry('x', "PaxHeader", pax("path", "pax/\xf0\x9f\x93\xb7") + pax("mtime", "12.5")) +
      entry('0', "ignored", "pax content") + entry('0', "big", "base 256", "", true) + std::string(1024, '\0');
  TextSource source(stream);
  Recorder recorder;
  const pack::ReadOutcome outcome = pack::readTar(source, recorder);
  ASSERT_TRUE(outcome.whole) << outcome.fault;
  ASSERT_EQ(recorder.seen.size(), 5u);
  EXPECT_EQ(recorder.seen[0].member.name, "plain.txt");
  EXPECT_EQ(recorder.seen[0].content, "content");
  EXPECT_EQ(recorder.seen[1].member.name, longName);
  EXPECT_EQ(recorder.seen[2].member.kind, PackStatus::Kind::link);
  EXPECT_EQ(recorder.seen[2].member.target, "../" + std::string(120, 't'));
  EXPECT_EQ(recorder.seen[3].member.name, "pax/\xf0\x9f\x93\xb7");
  EXPECT_EQ(recorder.seen[3].member.lastWrite, 12'500'000'000);
  EXPECT_EQ(recorder.seen[3].content, "pax content");
  EXPECT_EQ(recorder.seen[4].content, "base 256");
  for (const Seen& seen : recorder.seen) EXPECT_TRUE(seen.ended) << seen.member.name;
}

TEST(TarReader, ACutStreamIsNeverWhole) {
  const std::string whole = entry('0', "a", std::string(1000, 'a')) + entry('0', "b", "b") + std::string(1024, '\0');
  for (const size_t cut : {size_t{0}, size_t{100}, size_t{700}, size_t{1536}, size_t{2048}}) {
    TextSource source(whole.substr(0, cut));
    Recorder recorder;
    EXPECT_FALSE(pack::readTar(source, recorder).whole) << cut;
    if (!recorder.seen.empty() && cut < 1536) {
      EXPECT_FALSE(recorder.seen[0].ended) << cut;
    }
  }
  std::string damaged = whole;
  damaged[1536 + 3] ^= 1;  // the second header's name: its checksum no longer holds
  TextSource source(damaged);
  Recorder recorder;
  EXPECT_FALSE(pack::readTar(source, recorder).whole);
}

// Raw deflate streams as zlib writes them (level 0, 1 and 9).
const std::string kStored("\x01\x0c\x00\xf3\xff\x68\x65\x6c\x6c\x6f\x20\x73\x74\x6f\x72\x65\x64", 17);
const std::string kDynamic(
    "\x0b\x49\x4c\x4f\x2d\x4e\x2a\xcd\x4b\x51\x28\x48\x4c\xce\x2e\x51\xc8\x4a\x4d\x49\x55\xf0\x4b\x4c\xce\x28\xd1\x53"
    "\x08\x19\x95\x1b\x95\x1b\x95\x1b\x95\xa3\x40\x8e\x81\x91\x89\x99\x85\x95\x8d\x9d\x83\x93\x8b\x9b\x87\x97\x8f\x5f"
    "\x40\x50\x48\x58\x44\x54\x4c\x5c\x42\x52\x4a\x5a\x46\x56\x4e\x5e\x41\x51\x49\x59\x45\x55\x4d\x5d\x43\x53\x4b\x5b"
    "\x47\x57\x4f\xdf\xc0\xd0\xc8\xd8\xc4\xd4\xcc\xdc\xc2\xd2\xca\xda\xc6\xd6\xce\xde\xc1\xd1\xc9\xd9\xc5\xd5\xcd\xdd"
    "\xc3\xd3\xcb\xdb\xc7\xd7\xcf\x3f\x20\x30\x28\x38\x24\x34\x2c\x3c\x22\x32\x2a\x3a\x26\x36\x2e\x3e\x21\x31\x29\x39"
    "\x25\x35\x2d\x3d\x23\x33\x2b\x3b\x27\x37\x2f\xbf\xa0\xb0\xa8\xb8\xa4\xb4\xac\xbc\xa2\xb2\xaa\xba\xa6\xb6\xae\xbe"
    "\xa1\xb1\xa9\xb9\xa5\xb5\xad\xbd\xa3\xb3\xab\xbb\xa7\xb7\xaf\x7f\xc2\xc4\x49\x93\xa7\x4c\x9d\x36\x7d\xc6\xcc\x59"
    "\xb3\xe7\xcc\x9d\x37\x7f\xc1\xc2\x45\x8b\x97\x2c\x5d\xb6\x7c\xc5\xca\x55\xab\xd7\xac\x5d\xb7\x7e\xc3\xc6\x4d\x9b"
    "\xb7\x6c\xdd\xb6\x7d\xc7\xce\x5d\xbb\xf7\xec\xdd\xb7\xff\xc0\xc1\x43\x87\x8f\x1c\x3d\x76\xfc\xc4\xc9\x53\xa7\xcf"
    "\x9c\x3d\x77\xfe\xc2\xc5\x4b\x97\xaf\x5c\xbd\x76\xfd\xc6\xcd\x5b\xb7\xef\xdc\xbd\x77\xff\xc1\xc3\x47\x8f\x9f\x3c"
    "\x7d\xf6\xfc\xc5\xcb\x57\xaf\xdf\xbc\x7d\xf7\xfe\xc3\xc7\x4f\x9f\xbf\x7c\xfd\xf6\xfd\xc7\xcf\x5f\xbf\xff\xfc\xfd"
    "\xf7\x1f\x00",
    311);
const std::string kFixed("\x4b\x4c\x4a\x4e\x84\x21\x00", 7);

TEST(Inflate, DecodesStoredFixedAndDynamicBlocks) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Tagesbund packt jede Nacht. ";
  for (int i = 0; i < 256; ++i) text += static_cast<char>(i);
  const struct {
    const std::string& stream;
    std::string expected;
  } cases[] = {{kStored, "hello stored"}, {kFixed, "abcabcabcabc"}, {kDynamic, text}};
  for (const auto& c : cases) {
    TextSource source(c.stream);
    Recorder recorder;
    recorder.begin(pack::Member{});
    uint64_t produced = 0;
    uint32_t crc = 0;
    ASSERT_TRUE(pack::inflate(source, recorder, produced, crc));
    EXPECT_EQ(recorder.seen[0].content, c.expected);
    EXPECT_EQ(produced, c.expected.size());
    EXPECT_EQ(crc, pack::crc32(0, c.expected.data(), c.expected.size()));
    // Cut anywhere, it fails rather than end early as if whole.
    TextSource cut(c.stream.substr(0, c.stream.size() / 2));
    Recorder cutRecorder;
    cutRecorder.begin(pack::Member{});
    EXPECT_FALSE(pack::inflate(cut, cutRecorder, produced, crc));
  }
  EXPECT_EQ(pack::crc32(0, "123456789", 9), 0xCBF43926u);
}

}  // namespace

// What 7-Zip 26 lists (l -slt -ba) for a file, a directory, a POSIX link and
// a name beyond the BMP; times shown by the local clock's offset of today.
TEST(SevenZipListing, GivesNameKindSizeAndTime) {
  const std::string separator = platformPackWindowsStyle() ? "\\" : "/";
  struct Case {
    std::string block;
    std::string name;
    PackStatus::Kind kind;
    uint64_t size;
    int64_t shown;  // the time as shown, taken as UTC
  };
  const int64_t shown = 1797931800LL * 1'000'000'000 + 123456700;  // 2026-12-22 09:30:00.1234567
  const std::vector<Case> cases = {
      {"Path = logs" + separator +
           "a.log\nSize = 6\nPacked Size = 16\nModified = 2026-12-22 09:30:00.1234567\n"
           "Attributes = A\nCRC = 363A3020",
       "logs/a.log", PackStatus::Kind::file, 6, shown},
      {"Path = logs\nSize = 0\nModified = 2026-12-22 09:30:00.1234567\nAttributes = D", "logs",
       PackStatus::Kind::directory, 0, shown},
      {"Path = up\nSize = 12\nModified = 2026-12-22 09:30:00\nAttributes = A lrwxrwxrwx", "up", PackStatus::Kind::link,
       12, shown - 123456700},
      {"Path = \xF0\x9F\x93\xB7.jpg\nSize = 70000\nModified = 2026-12-22 09:30:00.1234567\nAttributes = A -rw-r--r--",
       "\xF0\x9F\x93\xB7.jpg", PackStatus::Kind::file, 70000, shown},
  };
  for (const Case& one : cases) {
    pack::Member member;
    ASSERT_TRUE(pack::sevenZipMember(one.block, member)) << one.block;
    EXPECT_EQ(member.name, one.name);
    EXPECT_EQ(member.kind, one.kind) << one.name;
    EXPECT_EQ(member.size, one.size) << one.name;
    EXPECT_EQ(member.lastWrite, platformPackFromShownLocal(one.shown)) << one.name;
  }
  pack::Member none;
  EXPECT_FALSE(pack::sevenZipMember("Size = 5\nAttributes = A", none));
  EXPECT_FALSE(pack::sevenZipMember("Path = a\nSize = 5x", none));
}

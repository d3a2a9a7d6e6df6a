#include "pack/inflate.h"

#include <array>
#include <memory>
#include <vector>

namespace {

constexpr int kMaxBits = 15;
constexpr size_t kWindow = 32768;

struct Huffman {
  std::array<short, kMaxBits + 1> count{};
  std::array<short, 288> symbol{};
};

// Canonical codes from their lengths; false when the lengths over-subscribe.
bool build(Huffman& h, const short* lengths, int n) {
  h.count.fill(0);
  for (int i = 0; i < n; ++i) h.count[static_cast<size_t>(lengths[i])]++;
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left <<= 1;
    left -= h.count[static_cast<size_t>(len)];
    if (left < 0) return false;
  }
  std::array<short, kMaxBits + 1> offsets{};
  for (int len = 1; len < kMaxBits; ++len) {
    offsets[static_cast<size_t>(len + 1)] =
        static_cast<short>(offsets[static_cast<size_t>(len)] + h.count[static_cast<size_t>(len)]);
  }
  for (int i = 0; i < n; ++i) {
    if (lengths[i] != 0)
      h.symbol[static_cast<size_t>(offsets[static_cast<size_t>(lengths[i])]++)] = static_cast<short>(i);
  }
  return true;
}

class Decoder {
 public:
  Decoder(pack::ByteSource& source, pack::MemberVisitor& visitor) : source_(source), visitor_(visitor) {}

  bool run() {
    int last = 0;
    do {
      last = bits(1);
      const int type = bits(2);
      if (broken_) return false;
      bool good = false;
      if (type == 0) good = stored();
      if (type == 1) good = fixed();
      if (type == 2) good = dynamic();
      if (!good || broken_) return false;
    } while (last == 0);
    flush();
    return !broken_;
  }

  uint64_t produced = 0;
  uint32_t crc = 0;

 private:
  int byte() {
    if (at_ == filled_) {
      size_t got = 0;
      if (!source_.read(input_.data(), input_.size(), got) || got == 0) {
        broken_ = true;
        return 0;
      }
      at_ = 0;
      filled_ = got;
    }
    return static_cast<unsigned char>(input_[at_++]);
  }

  int bits(int need) {
    long value = bitBuffer_;
    while (bitCount_ < need) {
      value |= static_cast<long>(byte()) << bitCount_;
      bitCount_ += 8;
    }
    bitBuffer_ = value >> need;
    bitCount_ -= need;
    return static_cast<int>(value & ((1L << need) - 1));
  }

  void put(unsigned char c) {
    window_[position_ % kWindow] = c;
    ++position_;
    pending_.push_back(static_cast<char>(c));
    if (pending_.size() >= 65536) flush();
  }

  void flush() {
    if (pending_.empty()) return;
    crc = pack::crc32(crc, pending_.data(), pending_.size());
    produced += pending_.size();
    visitor_.data(pending_.data(), pending_.size());
    pending_.clear();
  }

  bool stored() {
    bitBuffer_ = 0;
    bitCount_ = 0;
    const int lo = byte(), hi = byte(), nlo = byte(), nhi = byte();
    const int length = lo | hi << 8;
    if (broken_ || length != (~(nlo | nhi << 8) & 0xFFFF)) return false;
    for (int i = 0; i < length && !broken_; ++i) put(static_cast<unsigned char>(byte()));
    return !broken_;
  }

  int decode(const Huffman& h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      code |= bits(1);
      const int count = h.count[static_cast<size_t>(len)];
      if (code - count < first) return h.symbol[static_cast<size_t>(index + (code - first))];
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
      if (broken_) return -1;
    }
    return -1;
  }

  bool codes(const Huffman& lengthCode, const Huffman& distanceCode) {
    static constexpr short kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr short kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr short kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static constexpr short kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    for (;;) {
      int symbol = decode(lengthCode);
      if (symbol < 0 || broken_) return false;
      if (symbol < 256) {
        put(static_cast<unsigned char>(symbol));
        continue;
      }
      if (symbol == 256) return true;
      symbol -= 257;
      if (symbol >= 29) return false;
      const int length = kLengthBase[symbol] + bits(kLengthExtra[symbol]);
      const int distanceSymbol = decode(distanceCode);
      if (distanceSymbol < 0 || distanceSymbol >= 30) return false;
      const uint64_t distance =
          static_cast<uint64_t>(kDistanceBase[distanceSymbol] + bits(kDistanceExtra[distanceSymbol]));
      if (distance > position_ || broken_) return false;
      for (int i = 0; i < length; ++i) put(window_[(position_ - distance) % kWindow]);
    }
  }

  bool fixed() {
    if (!fixedBuilt_) {
      short lengths[288];
      int i = 0;
      for (; i < 144; ++i) lengths[i] = 8;
      for (; i < 256; ++i) lengths[i] = 9;
      for (; i < 280; ++i) lengths[i] = 7;
      for (; i < 288; ++i) lengths[i] = 8;
      build(fixedLength_, lengths, 288);
      for (i = 0; i < 30; ++i) lengths[i] = 5;
      build(fixedDistance_, lengths, 30);
      fixedBuilt_ = true;
    }
    return codes(fixedLength_, fixedDistance_);
  }

  bool dynamic() {
    static constexpr short kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    short lengths[320] = {};
    const int nlen = bits(5) + 257, ndist = bits(5) + 1, ncode = bits(4) + 4;
    if (nlen > 286 || ndist > 30 || broken_) return false;
    for (int i = 0; i < ncode; ++i) lengths[kOrder[i]] = static_cast<short>(bits(3));
    Huffman lengthOfLengths;
    if (!build(lengthOfLengths, lengths, 19)) return false;
    int index = 0;
    while (index < nlen + ndist) {
      int symbol = decode(lengthOfLengths);
      if (symbol < 0 || broken_) return false;
      if (symbol < 16) {
        lengths[index++] = static_cast<short>(symbol);
        continue;
      }
      short repeated = 0;
      int times = 0;
      if (symbol == 16) {
        if (index == 0) return false;
        repeated = lengths[index - 1];
        times = 3 + bits(2);
      } else if (symbol == 17) {
        times = 3 + bits(3);
      } else {
        times = 11 + bits(7);
      }
      if (index + times > nlen + ndist) return false;
      while (times-- > 0) lengths[index++] = repeated;
    }
    if (lengths[256] == 0) return false;
    Huffman lengthCode, distanceCode;
    if (!build(lengthCode, lengths, nlen) || !build(distanceCode, lengths + nlen, ndist)) return false;
    return codes(lengthCode, distanceCode);
  }

  pack::ByteSource& source_;
  pack::MemberVisitor& visitor_;
  std::array<char, 16384> input_{};
  size_t at_ = 0, filled_ = 0;
  long bitBuffer_ = 0;
  int bitCount_ = 0;
  bool broken_ = false;
  std::array<unsigned char, kWindow> window_{};
  uint64_t position_ = 0;
  std::vector<char> pending_;
  bool fixedBuilt_ = false;
  Huffman fixedLength_, fixedDistance_;
};

}  // namespace

uint32_t pack::crc32(uint32_t crc, const char* bytes, size_t count) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < count; ++i) crc = table[(crc ^ static_cast<unsigned char>(bytes[i])) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

bool pack::inflate(ByteSource& source, MemberVisitor& visitor, uint64_t& produced, uint32_t& crc) {
  auto decoder = std::make_unique<Decoder>(source, visitor);
  const bool good = decoder->run();
  produced = decoder->produced;
  crc = decoder->crc;
  return good;
}

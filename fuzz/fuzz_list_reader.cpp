// The list reader on a list file made of the input, read back through the
// platform's buffered file I/O, against a plain model of its rules.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "collect/list_file.h"
#include "collect/pass_record.h"
#include "deletion/list_reader.h"
#include "fuzz_input.h"
#include "internal.h"

namespace {

// Bytes below 32 end lines and runs of them are skipped; a line longer
// than the buffer takes names no file and reads as an empty line.
std::vector<std::string> modelLines(const uint8_t* data, size_t size, int bufferSize) {
  std::vector<std::string> lines;
  if (bufferSize - 1 < 1) return lines;
  const size_t limit = static_cast<size_t>(bufferSize - 1);
  size_t i = 0;
  for (;;) {
    while (i < size && data[i] < 32) ++i;
    if (i == size) return lines;
    const size_t start = i;
    while (i < size && data[i] >= 32) ++i;
    const size_t length = i - start;
    lines.push_back(length > limit ? std::string() : std::string(reinterpret_cast<const char*>(data + start), length));
    if (i < size) ++i;  // the ending byte is consumed
  }
}

// A list directory of its own for each input, gone again when the input is
// done, so that no run leaves anything in the temporary directory.
struct ListDirectory {
  ListDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/fuzz-list-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~ListDirectory() {
    unlink(file().c_str());
    rmdir(path.c_str());
  }
  ListDirectory(const ListDirectory&) = delete;
  ListDirectory& operator=(const ListDirectory&) = delete;
  std::string file() const { return path + "/list"; }
  std::string path;
};

void readAndCompare(const uint8_t* data, size_t size, int bufferSize) {
  PeriodJob job{};
  fuzz::copyInto(job.dateText, std::wstring(L"list"));
  WCHAR path[MAX_PATH];
  listFilePath(&job, path, MAX_PATH);
  BlockReader reader;
  std::vector<char> block(kReadBlockSize);
  reader.block = block.data();
  reader.room = kReadBlockSize;
  reader.file = mmioOpenW(path, nullptr, MMIO_EXCLUSIVE | MMIO_READ);
  if (reader.file == nullptr) std::abort();

  const std::vector<std::string> expected = modelLines(data, size, bufferSize);
  // Exactly the size the reader is told, so that a write past it is caught.
  auto buffer = std::make_unique<char[]>(static_cast<size_t>(bufferSize));
  size_t count = 0;
  while (readListLine(reader, buffer.get(), bufferSize)) {
    if (count >= expected.size() || std::strlen(buffer.get()) != expected[count].size() ||
        expected[count].compare(buffer.get()) != 0) {
      std::abort();
    }
    ++count;
  }
  if (count != expected.size()) std::abort();
  closeBlockReader(reader);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ListDirectory directory;
  fuzz::copyInto(pass.listDirectory, posix::wideFromBytes(directory.path));
  FILE* out = std::fopen(directory.file().c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);

  // The size the deletion gives, and a small one that makes lines overflow.
  readAndCompare(data, size, 520);
  readAndCompare(data, size, 1 + static_cast<int>(size % 12));
  return 0;
}

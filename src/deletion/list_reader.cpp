#include "deletion/list_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "deletion/identity_record.h"
#include "platform_own.h"
#include "platform_win32.h"

namespace {

// Whether a byte is left, reading the next block when one is used up.
bool refill(BlockReader& reader) {
  if (reader.at < reader.end) return true;
  if (reader.file == nullptr) return false;
  const LONG got = mmioRead(reader.file, reader.block, static_cast<LONG>(reader.room));
  // A short read is the file's end: its descriptor is of no further use.
  if (got < static_cast<LONG>(reader.room)) closeBlockReader(reader);
  if (got <= 0) return false;
  reader.at = 0;
  reader.end = static_cast<int>(got);
  return true;
}

// Unbuffered: the reader's block is the one buffer between the file and the line.
constexpr DWORD kReadBack = MMIO_EXCLUSIVE | MMIO_READ;

}  // namespace

bool readBlockBytes(BlockReader& reader, char* out, int count) {
  for (int done = 0; done < count;) {
    if (!refill(reader)) return false;
    const int part = std::min(count - done, reader.end - reader.at);
    std::memcpy(out + done, reader.block + reader.at, static_cast<size_t>(part));
    reader.at += part;
    done += part;
  }
  return true;
}

bool readListLine(BlockReader& reader, char* buffer, int size) {
  const int limit = size - 1;
  if (limit < 1) return false;
  // The line ends before the line, however many.
  for (;;) {
    if (!refill(reader)) return false;
    while (reader.at < reader.end && static_cast<unsigned char>(reader.block[reader.at]) < 32) ++reader.at;
    if (reader.at < reader.end) break;
  }
  // The line's bytes a block's run at a time: a deletion reads a line per file.
  int stored = 0;
  bool tooLong = false;
  for (;;) {
    const char* const from = reader.block + reader.at;
    const char* const stop = reader.block + reader.end;
    const char* past = from;
    while (past < stop && static_cast<unsigned char>(*past) >= 32) ++past;
    const int run = static_cast<int>(past - from);
    const int kept = std::min(run, limit - stored);
    std::memcpy(buffer + stored, from, static_cast<size_t>(kept));
    stored += kept;
    tooLong = tooLong || kept < run;
    reader.at += run;
    if (past < stop || !refill(reader)) break;
  }
  // The part of an overlong line names some other file; such a line names none.
  buffer[tooLong ? 0 : stored] = 0;
  return true;
}

void closeBlockReader(BlockReader& reader) {
  if (reader.file != nullptr) mmioClose(reader.file, 0);
  reader.file = nullptr;
}

namespace {

bool absent(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

bool takeBlocks(ListReader& reader, int blockSize) {
  const int room = std::max(blockSize, kSmallestReadBlock);
  reader.lines = BlockReader{reader.lines.file, 0, 0, room, new (std::nothrow) char[static_cast<size_t>(room)]};
  reader.records = BlockReader{reader.records.file, 0, 0, room, new (std::nothrow) char[static_cast<size_t>(room)]};
  return reader.lines.block != nullptr && reader.records.block != nullptr;
}

void giveBlockBack(BlockReader& reader) {
  delete[] reader.block;
  reader.block = nullptr;
  reader.room = reader.at = reader.end = 0;
}

// A block whose file is read whole keeps what is left of it, and no more.
void fitBlock(BlockReader& reader) {
  if (reader.file != nullptr || reader.block == nullptr) return;
  const int left = reader.end - reader.at;
  if (left == reader.room) return;
  char* kept = left > 0 ? new (std::nothrow) char[static_cast<size_t>(left)] : nullptr;
  if (left > 0 && kept == nullptr) return;
  if (left > 0) std::memcpy(kept, reader.block + reader.at, static_cast<size_t>(left));
  giveBlockBack(reader);
  reader = BlockReader{nullptr, 0, left, left, kept};
}

bool openFailed(ListReader& reader, DWORD& error, DWORD reason) {
  error = reason;
  closeListReader(reader);
  return false;
}

}  // namespace

bool openListReader(ListReader& reader, LPCWSTR listPath, DWORD& error, int blockSize) {
  WCHAR path[MAX_PATH];
  error = ERROR_FILE_NOT_FOUND;
  if (proofPathOf(listPath, path, MAX_PATH) == 0) return false;
  // Most lists have a proof or none at all: the open is the one question.
  SetLastError(ERROR_SUCCESS);
  reader.records.file = mmioOpenW(path, nullptr, kReadBack);
  reader.fromProof = reader.records.file != nullptr;
  if (!reader.fromProof) {
    DWORD proofError = GetLastError();
    if (!absent(proofError)) {
      // A failed open does not say why on every system (Wine's mmio leaves
      // the last error as it was): the file itself is asked. A proof that is
      // there but cannot be opened must not let the identities alone decide.
      DWORD attributes = 0;
      PlatformFileFields proof{};
      if (platformFileIdentity(path, attributes, proof)) {
        return openFailed(reader, error, proofError != ERROR_SUCCESS ? proofError : ERROR_ACCESS_DENIED);
      }
      proofError = GetLastError();
      if (!absent(proofError)) return openFailed(reader, error, proofError);
    }
    if (identityPathOf(listPath, path, MAX_PATH) == 0) return openFailed(reader, error, ERROR_FILE_NOT_FOUND);
    reader.records.file = mmioOpenW(path, nullptr, kReadBack);
    if (reader.records.file == nullptr) return openFailed(reader, error, GetLastError());
  }
  lstrcpynW(path, listPath, MAX_PATH);
  reader.lines.file = mmioOpenW(path, nullptr, kReadBack);
  if (reader.lines.file == nullptr) return openFailed(reader, error, GetLastError());
  // The blocks come after the opens: the last error of a failed open is read right after it.
  if (!takeBlocks(reader, blockSize)) return openFailed(reader, error, ERROR_NOT_ENOUGH_MEMORY);
  return true;
}

namespace {

bool readRecord(ListReader& reader) {
  if (!reader.fromProof) {
    reader.proven = true;
    return readBlockBytes(reader.records, reinterpret_cast<char*>(&reader.record),
                          static_cast<int>(sizeof reader.record));
  }
  ProvenRecord read;
  if (!readBlockBytes(reader.records, reinterpret_cast<char*>(&read), static_cast<int>(sizeof read))) return false;
  reader.record = read.record;
  reader.proven = read.proven == 1;
  return true;
}

// The line read into the reader's own room, which grows to fit it; false
// when no room can be had.
bool keepLine(ListReader& reader, const char* line, size_t length) {
  if (length + 1 > static_cast<size_t>(reader.lineRoomSize)) {
    const size_t size = std::max<size_t>(length + 1, 64);
    char* room = new (std::nothrow) char[size];
    if (room == nullptr) return false;
    delete[] reader.lineRoom;
    reader.lineRoom = room;
    reader.lineRoomSize = static_cast<int>(size);
  }
  std::memcpy(reader.lineRoom, line, length + 1);
  reader.line = reader.lineRoom;
  return true;
}

}  // namespace

ListedStep nextListed(ListReader& reader) {
  char line[kListedLineSize];
  reader.line = "";
  if (!readListLine(reader.lines, line, kListedLineSize)) return ListedStep::end;
  const size_t length = std::strlen(line);
  // Without room for the line nothing after it can be told apart either.
  if (!keepLine(reader, line, length) || !readRecord(reader) ||
      reader.record.lineLength != static_cast<ULONGLONG>(length)) {
    return ListedStep::outOfStep;
  }
  return ListedStep::file;
}

void fitListReader(ListReader& reader) {
  fitBlock(reader.lines);
  fitBlock(reader.records);
}

void closeListReader(ListReader& reader) {
  closeBlockReader(reader.records);
  closeBlockReader(reader.lines);
  giveBlockBack(reader.lines);
  giveBlockBack(reader.records);
  delete[] reader.lineRoom;
  reader.lineRoom = nullptr;
  reader.lineRoomSize = 0;
  reader.line = "";
}

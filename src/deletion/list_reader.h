// Reading a list file back, and its identity file beside it, in step: a
// line and its record at a time, so that no record per file stays in memory.
// Our packer reads a list the same way: openListReader, nextListed until it
// gives no file, closeListReader.
#pragma once

#include <cstddef>

#include "deletion/identity_record.h"
#include "platform_win32.h"

// A file opened for reading without the platform's buffer (MMIO_READ and
// MMIO_EXCLUSIVE alone), read a block at a time straight from the file into
// `block` of `room` bytes, which its user provides: a read costs more than the
// bytes of a line or an identity record. A file read to its end is closed at
// once (`file` null again): a list that fits its blocks holds no descriptor
// while it waits for its turn.
inline constexpr int kReadBlockSize = 16 * 1024;
struct BlockReader {
  HMMIO file = nullptr;
  int at = 0;
  int end = 0;
  int room = 0;
  char* block = nullptr;
};
// The next `count` bytes into `out`; false when the file ends before them.
bool readBlockBytes(BlockReader& reader, char* out, int count);
// The next line of a list file, terminated, in `buffer` of `size` bytes;
// false at the end. A line too long for it is given back empty.
bool readListLine(BlockReader& reader, char* buffer, int size);
// Closes the reader's file where it is still open.
void closeBlockReader(BlockReader& reader);

// Room for a listed line as deletion takes it, terminator included: a
// longer one names no file that deletion could reach.
inline constexpr int kListedLineSize = 520;

// A list and its identities read back together, its current line at hand.
// The line has room of its own as long as the list's longest line so far:
// deletion holds thousands of readings, each at its next line.
struct ListReader {
  BlockReader lines;
  BlockReader records;
  bool fromProof = false;  // the records are the proof file's
  IdentityRecord record{};
  bool proven = false;    // the packer proved the line's file in its archive (always, without a proof file)
  const char* line = "";  // terminated; valid until the next step or the close
  char* lineRoom = nullptr;
  int lineRoomSize = 0;
};

// Opens the list file `listPath` and its proof file, or its identity file
// where it has none, each read in blocks of `blockSize` bytes (at least
// kSmallestReadBlock); false, with the reason in `error` and nothing left
// open, when they cannot be opened.
inline constexpr int kSmallestReadBlock = 256;
bool openListReader(ListReader& reader, LPCWSTR listPath, DWORD& error, int blockSize = kReadBlockSize);

// What the next step of a reading gives.
enum class ListedStep : unsigned char {
  file,       // `line` (empty for a line too long) and `record` are the next pair
  end,        // the list has no more lines
  outOfStep,  // the identities end early or belong to another line: nothing after can be trusted
};
ListedStep nextListed(ListReader& reader);

// The descriptors the reader holds: those of its files not yet read to their end.
inline int listReaderFilesOpen(const ListReader& reader) {
  return (reader.lines.file != nullptr ? 1 : 0) + (reader.records.file != nullptr ? 1 : 0);
}

// The blocks of the files read whole shrink to what is left of them: a
// reading waiting its turn holds only the bytes still to come.
void fitListReader(ListReader& reader);
// What the reader holds in memory beside itself: its blocks and its line's room.
inline size_t listReaderBlockBytes(const ListReader& reader) {
  return static_cast<size_t>(reader.lines.room) + static_cast<size_t>(reader.records.room) +
         static_cast<size_t>(reader.lineRoomSize);
}

// Closes what openListReader opened and gives its blocks back; a reader
// closed or never opened stays as it is.
void closeListReader(ListReader& reader);

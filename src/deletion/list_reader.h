// Reading a list file back, and its identity file beside it, in step: a
// line and its record at a time, so that no record per file stays in memory.
// Our packer reads a list the same way: openListReader, nextListed until it
// gives no file, closeListReader.
#pragma once

#include "deletion/identity_record.h"
#include "platform_win32.h"

// A file opened for reading without the platform's buffer (MMIO_READ and
// MMIO_EXCLUSIVE alone), read a block at a time straight from the file: a
// read costs more than the bytes of a line or an identity record.
inline constexpr int kReadBlockSize = 16 * 1024;
struct BlockReader {
  HMMIO file = nullptr;
  int at = 0;
  int end = 0;
  char block[kReadBlockSize];
};
// The next `count` bytes into `out`; false when the file ends before them.
bool readBlockBytes(BlockReader& reader, char* out, int count);
// The next line of a list file, terminated, in `buffer` of `size` bytes;
// false at the end. A line too long for it is given back empty.
bool readListLine(BlockReader& reader, char* buffer, int size);

// Room for a listed line as deletion takes it, terminator included: a
// longer one names no file that deletion could reach.
inline constexpr int kListedLineSize = 520;

// A list and its identities read back together, its current line at hand.
struct ListReader {
  BlockReader lines;
  BlockReader records;
  bool fromProof;  // the records are the proof file's
  IdentityRecord record;
  bool proven;  // the packer proved the line's file in its archive (always, without a proof file)
  char line[kListedLineSize];
};

// Opens the list file `listPath` and its proof file, or its identity file
// where it has none; false, with the reason in `error` and nothing left
// open, when they cannot be opened.
bool openListReader(ListReader& reader, LPCWSTR listPath, DWORD& error);

// What the next step of a reading gives.
enum class ListedStep : unsigned char {
  file,       // `line` (empty for a line too long) and `record` are the next pair
  end,        // the list has no more lines
  outOfStep,  // the identities end early or belong to another line: nothing after can be trusted
};
ListedStep nextListed(ListReader& reader);

// Closes what openListReader opened; a reader closed or never opened stays as it is.
void closeListReader(ListReader& reader);

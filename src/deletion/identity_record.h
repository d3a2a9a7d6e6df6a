// What "the same file" means to deletion, and the identity file that carries
// it from the walk to the deletion: the record format every program of ours
// that reads a list's identities (the deletion, our packer) reads.
//
// The identity file of a list file lies beside it, under the list file's name
// and kIdentitySuffix. It holds one IdentityRecord per line of the list, in
// the order of the lines, and nothing else: no header, no padding between
// records. A record is 56 bytes, seven unsigned 64-bit fields in the byte
// order of the machine that wrote them (the files never leave it):
//   0  size        the file's size in bytes
//   8  lastWrite   its last-write time, FILETIME ticks (UTC)
//  16  device      its device (Windows: the volume serial)
//  24  inode       its inode (Windows: the file ID)
//  32  changeTime  its change time (POSIX: nanoseconds; Windows: FILETIME ticks)
//  40  lineLength  the bytes of its line's path, without the line end
//  48  order       rises with every record the writing process writes
// Lines are the runs of bytes of 32 and above; the bytes below 32 between
// them (the line ends) are skipped, however many. The n-th line pairs with
// the n-th record; a record whose lineLength is not its line's length shows
// that the two files are out of step, and no later pair can be trusted.
// `order` puts the lines of several lists of one pass into the walk's order.
//
// The proof file of a list lies beside it too, under the list file's name and
// kProofSuffix; our packer leaves it once its archive is proven and on the
// disk. It holds one ProvenRecord per line, in the order of the lines, for
// the lines from the first as far as the identity file was in step: the
// line's IdentityRecord as the identity file holds it, then a 64-bit word,
// 1 when the packer found that very file (by the rule below) byte for byte in
// its archive, 0 when not. Where a list has one, deletion reads it in place
// of the identity file and deletes only the files proven in it: a directory
// swapped while the packer read or proved and back again before deletion
// changes no file's identity, so the identities alone would not show it.
#pragma once

#include "platform_own.h"
#include "platform_win32.h"

struct IdentityRecord {
  PlatformFileFields identity;
  ULONGLONG lineLength;
  ULONGLONG order;
};
static_assert(sizeof(IdentityRecord) == 56, "the identity file's record is 56 bytes");

struct ProvenRecord {
  IdentityRecord record;
  ULONGLONG proven;
};
static_assert(sizeof(ProvenRecord) == 64, "the proof file's record is 64 bytes");

// The rule: a file is still the one the walk saw when all its fields are
// unchanged. Any one of them may change alone: a file replaced by another of
// the same size and time differs in inode or change time, one rewritten in
// place in its change time.
bool sameFile(const PlatformFileFields& now, const PlatformFileFields& recorded);

inline constexpr WCHAR kIdentitySuffix[] = L".ident";
inline constexpr WCHAR kProofSuffix[] = L".proof";

// The path of the identity (or proof) file of the list file `listPath` in
// `out` of `room` characters, terminator included; gives back its length, or
// 0 (and `out` empty) when it does not fit.
int identityPathOf(LPCWSTR listPath, LPWSTR out, int room);
int proofPathOf(LPCWSTR listPath, LPWSTR out, int room);

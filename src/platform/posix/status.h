// A file's status as the platform's records hold it.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "calendar.h"

namespace posix {

// Attributes, times and size of a status as the platform's records hold
// them (a found entry begins with these). A link is a file entry (reparse
// point), never a directory.
inline void describe(const struct stat& st, WIN32_FILE_ATTRIBUTE_DATA& record) {
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (S_ISLNK(st.st_mode)) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  // What rm calls write-protected: no write permission for anyone.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  // Nothing a packer could read to its end: a FIFO would block it for good.
  const mode_t type = st.st_mode & S_IFMT;
  if (type != S_IFREG && type != S_IFDIR && type != S_IFLNK) attributes |= FILE_ATTRIBUTE_DEVICE;
  record.dwFileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  // There is no birth time in a status; the last write stands in for it.
  record.ftCreationTime = fileTimeOf(ticksFromTimespec(st.st_mtim));
  record.ftLastAccessTime = fileTimeOf(ticksFromTimespec(st.st_atim));
  record.ftLastWriteTime = record.ftCreationTime;
  const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  record.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  record.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
}

// A file's identity as its status gives it, to the nanosecond of its change time.
inline void identityOf(const struct stat& st, PlatformFileFields& identity) {
  identity.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  identity.lastWrite = ticksFromTimespec(st.st_mtim);
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.inode = static_cast<uint64_t>(st.st_ino);
  identity.changeTime =
      static_cast<uint64_t>(st.st_ctim.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(st.st_ctim.tv_nsec);
}

}  // namespace posix

// The directory listing, read from the open directory: each entry brings its file's volume,
// file ID and change time, so that the walk learns a file's identity without opening it.
#include "internal.h"

#undef FindFirstFileW
#undef FindNextFileW
#undef FindClose

namespace {

constexpr int kDirectoryRoom = MAX_PATH + 8;
constexpr DWORD kBufferSize = 32 * 1024;
constexpr int kFinalNameRoom = 1024;

struct Listing {
  // The directory read entry by entry; INVALID_HANDLE_VALUE where the system's search serves.
  HANDLE directory;
  HANDLE systemFind;
  ULONGLONG volume;
  PlatformFileFields last;
  DWORD offset;
  bool more;
  // Whether the pattern named a directory listed whole, which `prefix` names.
  bool whole;
  WCHAR prefix[kDirectoryRoom];
  // The directory's final name, without a trailing backslash, once asked (see isFileLinkToWine);
  // 0 before, -1 where the system gave none.
  int finalLength;
  WCHAR finalName[kFinalNameRoom];
  alignas(LARGE_INTEGER) BYTE buffer[kBufferSize];
};

bool isListing(HANDLE find) { return find != nullptr && find != INVALID_HANDLE_VALUE; }

ULONGLONG unsignedOf(const LARGE_INTEGER& value) { return static_cast<ULONGLONG>(value.QuadPart); }

FILETIME timeOf(const LARGE_INTEGER& value) { return fileTimeOf(unsignedOf(value)); }

// The part of the pattern before its last name, when that name is "*": the directory listed whole.
bool directoryOfPattern(LPCWSTR pattern, LPWSTR prefix) {
  const int length = lstrlenW(pattern);
  if (length == 0 || pattern[length - 1] != L'*' || length > kDirectoryRoom - 1) return false;
  if (length > 1 && !platformIsDirectorySeparator(pattern[length - 2]) && pattern[length - 2] != L':') return false;
  lstrcpynW(prefix, pattern, length);
  return true;
}

bool fetch(Listing& listing, FILE_INFO_BY_HANDLE_CLASS kind) {
  listing.offset = 0;
  listing.more = GetFileInformationByHandleEx(listing.directory, kind, listing.buffer, kBufferSize) != 0;
  return listing.more;
}

// The next entry into `entry`; false (ERROR_NO_MORE_FILES) at the end.
bool nextEntry(Listing& listing, WIN32_FIND_DATAW& entry) {
  for (;;) {
    if (!listing.more && !fetch(listing, FileIdBothDirectoryInfo)) return false;
    const auto* found = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(listing.buffer + listing.offset);
    if (found->NextEntryOffset == 0) {
      listing.more = false;
    } else {
      listing.offset += found->NextEntryOffset;
    }
    const DWORD nameLength = found->FileNameLength / 2;
    // A name that the record cannot hold whole is not given at all.
    if (nameLength == 0 || nameLength >= MAX_PATH) continue;
    entry = {};
    entry.dwFileAttributes = found->FileAttributes;
    entry.ftCreationTime = timeOf(found->CreationTime);
    entry.ftLastAccessTime = timeOf(found->LastAccessTime);
    entry.ftLastWriteTime = timeOf(found->LastWriteTime);
    entry.nFileSizeHigh = static_cast<DWORD>(unsignedOf(found->EndOfFile) >> 32);
    entry.nFileSizeLow = static_cast<DWORD>(unsignedOf(found->EndOfFile) & 0xFFFFFFFFu);
    // The reparse tag, as the system's search gives it.
    if ((found->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) entry.dwReserved0 = found->EaSize;
    for (DWORD i = 0; i < nameLength; ++i) entry.cFileName[i] = found->FileName[i];
    const DWORD shortLength = static_cast<DWORD>(found->ShortNameLength) / 2;
    for (DWORD i = 0; i < shortLength && i < 13; ++i) entry.cAlternateFileName[i] = found->ShortName[i];
    listing.last = sizeAndLastWrite(entry);
    listing.last.device = listing.volume;
    listing.last.inode = unsignedOf(found->FileId);
    listing.last.changeTime = unsignedOf(found->ChangeTime);
    return true;
  }
}

// Wine lists a symbolic link to a file as the file it names, without the reparse point that
// Windows shows; there only the final name of the opened entry tells the link.
bool listsFileLinksAsTargets() {
  static const bool wine = [] {
    HMODULE system = GetModuleHandleW(L"ntdll.dll");
    return system != nullptr && GetProcAddress(system, "wine_get_version") != nullptr;
  }();
  return wine;
}

// The name the system gives an open file or directory.
int finalNameOf(HANDLE file, LPWSTR out, int room) {
  const DWORD length = GetFinalPathNameByHandleW(file, out, static_cast<DWORD>(room), FILE_NAME_NORMALIZED);
  return length > 0 && length < static_cast<DWORD>(room) ? static_cast<int>(length) : -1;
}

// The name the system gives the entry at `path`, opened as itself.
int finalNameOf(LPCWSTR path, LPWSTR out, int room) {
  HANDLE file = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  const int length = finalNameOf(file, out, room);
  CloseHandle(file);
  return length;
}

// A file entry that Wine shows as an ordinary file, whose opened name is not its own name in
// the listed directory. Whatever cannot be asked is taken as no link, as before.
bool isFileLinkToWine(Listing& listing, const WIN32_FIND_DATAW& entry) {
  // A name that Win32 path handling rewrites would open another object.
  if (!listing.whole || platformRewritesName(entry.cFileName)) return false;
  if (listing.finalLength == 0) {
    listing.finalLength =
        listing.directory != INVALID_HANDLE_VALUE
            ? finalNameOf(listing.directory, listing.finalName, kFinalNameRoom)
            : finalNameOf(listing.prefix[0] == 0 ? L"." : listing.prefix, listing.finalName, kFinalNameRoom);
    // The root's final name ends with its backslash, another directory's does not.
    if (listing.finalLength > 0 && listing.finalName[listing.finalLength - 1] == L'\\') {
      listing.finalName[--listing.finalLength] = 0;
    }
  }
  const int nameLength = lstrlenW(entry.cFileName);
  if (listing.finalLength < 0 || listing.finalLength + 1 + nameLength >= kFinalNameRoom) return false;
  WCHAR path[kDirectoryRoom + MAX_PATH];
  wnsprintfW(path, static_cast<int>(sizeof path / sizeof path[0]), L"%s%s", listing.prefix, entry.cFileName);
  WCHAR found[kFinalNameRoom];
  if (finalNameOf(path, found, kFinalNameRoom) < 0) return false;
  WCHAR expected[kFinalNameRoom];
  wnsprintfW(expected, kFinalNameRoom, L"%s\\%s", listing.finalName, entry.cFileName);
  return CompareStringOrdinal(found, -1, expected, -1, TRUE) != CSTR_EQUAL;
}

void release(Listing* listing) {
  if (listing->directory != INVALID_HANDLE_VALUE) CloseHandle(listing->directory);
  if (listing->systemFind != INVALID_HANDLE_VALUE) FindClose(listing->systemFind);
  HeapFree(GetProcessHeap(), 0, listing);
}

}  // namespace

HANDLE platformFindFirstFile(LPCWSTR pattern, LPWIN32_FIND_DATAW entry) {
  auto* listing = static_cast<Listing*>(HeapAlloc(GetProcessHeap(), 0, sizeof(Listing)));
  if (listing == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  listing->directory = INVALID_HANDLE_VALUE;
  listing->systemFind = INVALID_HANDLE_VALUE;
  listing->volume = 0;
  listing->last = {};
  listing->more = false;
  listing->prefix[0] = 0;
  listing->finalLength = 0;
  listing->whole = directoryOfPattern(pattern, listing->prefix);
  if (listing->whole) {
    listing->directory = CreateFileW(listing->prefix[0] == 0 ? L"." : listing->prefix, FILE_LIST_DIRECTORY,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (listing->directory == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      release(listing);
      // As the system's search names a directory that is not there.
      SetLastError(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
      return INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION information = {};
    if (GetFileInformationByHandle(listing->directory, &information))
      listing->volume = information.dwVolumeSerialNumber;
    if (fetch(*listing, FileIdBothDirectoryRestartInfo)) {
      if (nextEntry(*listing, *entry)) return listing;
      release(listing);
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_NO_MORE_FILES || error == ERROR_ACCESS_DENIED) {
      release(listing);
      SetLastError(error == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : error);
      return INVALID_HANDLE_VALUE;
    }
    // A file system without that listing: the system's search, and each file asked on its own.
    CloseHandle(listing->directory);
    listing->directory = INVALID_HANDLE_VALUE;
  }
  listing->systemFind = FindFirstFileW(pattern, entry);
  if (listing->systemFind == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    release(listing);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  return listing;
}

BOOL platformFindNextFile(HANDLE find, LPWIN32_FIND_DATAW entry) {
  if (!isListing(find)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto* listing = static_cast<Listing*>(find);
  if (listing->directory == INVALID_HANDLE_VALUE) return FindNextFileW(listing->systemFind, entry);
  if (nextEntry(*listing, *entry)) return TRUE;
  if (GetLastError() == ERROR_HANDLE_EOF) SetLastError(ERROR_NO_MORE_FILES);
  return FALSE;
}

BOOL platformFindClose(HANDLE find) {
  if (!isListing(find)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  release(static_cast<Listing*>(find));
  return TRUE;
}

void platformFoundIdentity(HANDLE find, const WIN32_FIND_DATAW& entry, PlatformFileFields& identity) {
  auto* listing = isListing(find) ? static_cast<Listing*>(find) : nullptr;
  if (listing != nullptr && listing->directory != INVALID_HANDLE_VALUE) {
    identity = listing->last;
    return;
  }
  // Without the listing's data the file itself is asked, as deletion will ask it.
  identity = sizeAndLastWrite(entry);
  if (listing == nullptr) return;
  WCHAR path[2 * MAX_PATH + 8];
  wnsprintfW(path, static_cast<int>(sizeof path / sizeof path[0]), L"%s%s", listing->prefix, entry.cFileName);
  DWORD attributes = 0;
  platformFileIdentity(path, attributes, identity);
}

bool platformFoundFileLink(HANDLE find, const WIN32_FIND_DATAW& entry) {
  if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return IsReparseTagNameSurrogate(entry.dwReserved0) != 0;
  }
  return listsFileLinksAsTargets() && isListing(find) && isFileLinkToWine(*static_cast<Listing*>(find), entry);
}

bool platformProbeFound(HANDLE, const WIN32_FIND_DATAW&, LPCWSTR path) {
  HANDLE probe =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  CloseHandle(probe);
  return true;
}

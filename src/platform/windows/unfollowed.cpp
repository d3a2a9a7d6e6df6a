// A listed file as itself, where the walk saw it: identity and deletion follow no link.
#include "internal.h"
namespace {

constexpr DWORD kFinalPathRoom = 1024;

bool isRelative(LPCWSTR path) { return path[0] != 0 && !platformIsDirectorySeparator(path[0]) && path[1] != L':'; }

// The current directory as the system names it, once for each current
// directory: what a relative path must lie in.
LPCWSTR finalCurrentDirectory() {
  static WCHAR final[kFinalPathRoom];
  static WCHAR namedFor[kFinalPathRoom];
  static bool known = false;
  WCHAR currentName[kFinalPathRoom];
  const DWORD currentLength = GetCurrentDirectoryW(kFinalPathRoom, currentName);
  if (currentLength == 0 || currentLength >= kFinalPathRoom) return nullptr;
  if (known && lstrcmpW(currentName, namedFor) == 0) return final;
  known = false;
  HANDLE current = CreateFileW(L".", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (current == INVALID_HANDLE_VALUE) return nullptr;
  const DWORD length = GetFinalPathNameByHandleW(current, final, kFinalPathRoom, FILE_NAME_NORMALIZED);
  CloseHandle(current);
  if (length == 0 || length >= kFinalPathRoom) return nullptr;
  lstrcpynW(namedFor, currentName, kFinalPathRoom);
  known = true;
  return final;
}

// The path the system must name for the open file when no link lies on the way:
// the current directory, then the relative path's own names ("." dropped).
bool expectedFinalPath(LPCWSTR relative, LPWSTR out, DWORD room) {
  LPCWSTR base = finalCurrentDirectory();
  if (base == nullptr) return false;
  DWORD length = static_cast<DWORD>(lstrlenW(base));
  if (length + 1 >= room) return false;
  lstrcpynW(out, base, static_cast<int>(room));
  if (length > 0 && out[length - 1] == L'\\') --length;
  for (LPCWSTR name = relative; *name != 0;) {
    LPCWSTR end = name;
    while (*end != 0 && !platformIsDirectorySeparator(*end)) ++end;
    const DWORD nameLength = static_cast<DWORD>(end - name);
    const bool skipped = nameLength == 0 || (nameLength == 1 && name[0] == L'.');
    if (!skipped) {
      if (length + 1 + nameLength + 1 > room) return false;
      out[length++] = L'\\';
      for (DWORD i = 0; i < nameLength; ++i) out[length++] = name[i];
    }
    name = *end == 0 ? end : end + 1;
  }
  out[length] = 0;
  return true;
}

// Whether a directory on the relative path's way is a link or junction now.
bool linkOnTheWay(LPCWSTR relative) {
  WCHAR part[kFinalPathRoom];
  for (int i = 0; relative[i] != 0 && i < static_cast<int>(kFinalPathRoom) - 1; ++i) {
    if (!platformIsDirectorySeparator(relative[i]) || i == 0) continue;
    // "." is the current directory, reached as the start of the walk was.
    if (relative[i - 1] == L'.' && (i == 1 || platformIsDirectorySeparator(relative[i - 2]))) continue;
    lstrcpynW(part, relative, i + 1);
    const DWORD attributes = GetFileAttributesW(part);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
  }
  return false;
}

}  // namespace

namespace windows {

HANDLE openUnfollowed(LPCWSTR path, DWORD access) {
  HANDLE file = CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE || !isRelative(path)) return file;
  // A directory link or junction on the way makes the system name the opened file elsewhere.
  // Where the system cannot name it (Wine, beyond MAX_PATH), each directory on the way is asked.
  WCHAR expected[kFinalPathRoom];
  WCHAR found[kFinalPathRoom];
  const DWORD length = GetFinalPathNameByHandleW(file, found, kFinalPathRoom, FILE_NAME_NORMALIZED);
  const bool named = length > 0 && length < kFinalPathRoom;
  if (!linkOnTheWay(path) && (named ? expectedFinalPath(path, expected, kFinalPathRoom) &&
                                          CompareStringOrdinal(found, -1, expected, -1, TRUE) == CSTR_EQUAL
                                    : length == 0)) {
    return file;
  }
  CloseHandle(file);
  SetLastError(ERROR_PATH_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}

bool identityOf(HANDLE file, DWORD& attributes, PlatformFileFields& identity) {
  BY_HANDLE_FILE_INFORMATION information = {};
  FILE_BASIC_INFO basic = {};
  if (!GetFileInformationByHandle(file, &information) ||
      !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    return false;
  }
  attributes = information.dwFileAttributes;
  identity = sizeAndLastWrite(information);
  identity.device = information.dwVolumeSerialNumber;
  identity.inode = static_cast<ULONGLONG>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
  identity.changeTime = static_cast<ULONGLONG>(basic.ChangeTime.QuadPart);
  return true;
}

}  // namespace windows

bool platformFileIdentity(LPCWSTR path, DWORD& attributes, PlatformFileFields& identity) {
  HANDLE file = windows::openUnfollowed(path, FILE_READ_ATTRIBUTES);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD readAttributes = 0;
  PlatformFileFields read = {};
  const bool known = windows::identityOf(file, readAttributes, read);
  CloseHandle(file);
  if (!known) return false;
  attributes = readAttributes;
  identity = read;
  return true;
}

namespace {

PlatformDeletion notDeleted(PlatformDeletionOutcome outcome) { return PlatformDeletion{outcome, ERROR_SUCCESS}; }

}  // namespace

PlatformDeletion platformDeleteIfStill(LPCWSTR path, const PlatformFileFields& recorded, PlatformSameFile same) {
  // The handle that is checked is the one the deletion goes through: no other file can come between.
  HANDLE file = windows::openUnfollowed(path, DELETE | FILE_READ_ATTRIBUTES);
  DWORD refusal = ERROR_SUCCESS;
  if (file == INVALID_HANDLE_VALUE) {
    refusal = GetLastError();
    // Gone, or the system could not be asked for want of room: no second open tells more.
    if (refusal == ERROR_FILE_NOT_FOUND || refusal == ERROR_PATH_NOT_FOUND || platformOutOfRoom(refusal)) {
      return platformDeletionUnproven(refusal);
    }
    // In use without shared deletion, or no right to delete: whether it is still the file decides the line.
    file = windows::openUnfollowed(path, FILE_READ_ATTRIBUTES);
    if (file == INVALID_HANDLE_VALUE) return platformDeletionUnproven(GetLastError());
  }
  DWORD attributes = 0;
  PlatformFileFields now = {};
  PlatformDeletion result = notDeleted(PlatformDeletionOutcome::changed);
  if (!windows::identityOf(file, attributes, now)) {
    result = platformDeletionUnproven(GetLastError());
  } else if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE)) != 0 ||
             !same(now, recorded)) {
    result = notDeleted(PlatformDeletionOutcome::changed);
  } else if (refusal != ERROR_SUCCESS) {
    result = PlatformDeletion{PlatformDeletionOutcome::refused, refusal};
  } else {
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    result = SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)
                 ? notDeleted(PlatformDeletionOutcome::deleted)
                 : PlatformDeletion{PlatformDeletionOutcome::refused, GetLastError()};
  }
  CloseHandle(file);
  return result;
}

bool platformDeleteListedIfStill(UINT codePage, LPCSTR line, const PlatformFileFields& recorded, PlatformSameFile same,
                                 PlatformDeletion& deletion) {
  WCHAR path[MAX_PATH];
  if (MultiByteToWideChar(codePage, 0, line, -1, path, MAX_PATH) == 0) return false;
  deletion = platformDeleteIfStill(path, recorded, same);
  return true;
}

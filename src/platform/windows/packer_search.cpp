// The packer's program, looked up before a pass as CreateProcessW looks up
// the first word of a command line given without an application name, with
// NoDefaultCurrentDirectoryInExePath set: never in the current directory.
#include <string>

#include "internal.h"

namespace {

// The first word as CreateProcessW takes it: up to the closing quote of a
// quoted one, else up to the first blank or tab.
std::wstring firstWord(LPCWSTR line) {
  std::wstring word;
  if (*line == L'"') {
    for (++line; *line != 0 && *line != L'"'; ++line) word += *line;
    return word;
  }
  for (; *line != 0 && *line != L' ' && *line != L'\t'; ++line) word += *line;
  return word;
}

bool isFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool hasExtension(const std::wstring& name) {
  const size_t dot = name.find_last_of(L'.');
  return dot != std::wstring::npos && name.find_first_of(L"\\/", dot) == std::wstring::npos;
}

// The folders CreateProcessW searches, in its order, the current one left out.
std::wstring searchFolders() {
  WCHAR folder[MAX_PATH];
  std::wstring folders;
  const DWORD length = GetModuleFileNameW(nullptr, folder, MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    std::wstring own(folder, length);
    const size_t slash = own.find_last_of(L"\\/");
    if (slash != std::wstring::npos) folders = own.substr(0, slash);
  }
  const UINT system = GetSystemDirectoryW(folder, MAX_PATH);
  if (system > 0 && system < MAX_PATH) folders += L";" + std::wstring(folder, system);
  const UINT windows = GetWindowsDirectoryW(folder, MAX_PATH);
  if (windows > 0 && windows < MAX_PATH) {
    folders += L";" + std::wstring(folder, windows) + L"\\System;" + std::wstring(folder, windows);
  }
  const DWORD pathLength = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (pathLength > 1) {
    std::wstring path(pathLength, L'\0');
    const DWORD got = GetEnvironmentVariableW(L"PATH", path.data(), pathLength);
    if (got > 0 && got < pathLength) folders += L";" + path.substr(0, got);
  }
  return folders;
}

}  // namespace

bool platformFindPacker(LPCWSTR commandTemplate, DWORD& error) {
  const std::wstring name = firstWord(commandTemplate);
  error = ERROR_FILE_NOT_FOUND;
  if (name.empty()) return false;
  if (name.find_first_of(L"\\/:") != std::wstring::npos) {
    return isFile(name) || (!hasExtension(name) && isFile(name + L".exe"));
  }
  const std::wstring folders = searchFolders();
  WCHAR found[MAX_PATH];
  const DWORD length = SearchPathW(folders.c_str(), name.c_str(), L".exe", MAX_PATH, found, nullptr);
  return length > 0 && length < MAX_PATH && isFile(found);
}

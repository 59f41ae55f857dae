// Implements platform.h in datcheck.exe: the file system through the wide
// Windows calls, and each path in the ANSI code page (or as its short name)
// for the readers' fopen.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/file_closer.h"
#include "common/text.h"
#include "platform.h"

namespace datcheck::platform {
namespace {

// UTF-8 to the UTF-16 the wide Windows calls take.
std::wstring Wide(const std::string& path) {
  const std::u16string units = common::Utf8ToUtf16(path);
  return std::wstring(units.begin(), units.end());
}

std::string Narrow(const std::wstring& text, bool* lossy) {
  BOOL used_default = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, nullptr, 0,
                                    nullptr, &used_default);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0)
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, out.data(), n, nullptr,
                        &used_default);
  if (!out.empty()) out.pop_back();  // the terminator
  *lossy = n <= 0 || used_default;
  return out;
}

// Why the last call failed, in a player's words where they are common.
std::string Why(const char* what, const std::string& path) {
  const DWORD error = GetLastError();
  std::string reason;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      reason = "not found";
      break;
    case ERROR_ACCESS_DENIED:
      reason = "access denied";
      break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      reason = "in use by another program";
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      reason = "already exists";
      break;
    default:
      reason = "Windows error " + std::to_string(error);
  }
  return std::string(what) + " " + path + ": " + reason;
}

}  // namespace

std::string OpenablePath(const std::string& path) {
  const std::wstring wide = Wide(path);
  bool lossy = false;
  std::string narrow = Narrow(wide, &lossy);
  if (!lossy) return narrow;
  // A name the ANSI code page cannot spell: its short name, where the file
  // system keeps one.
  const DWORD n = GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (n == 0) return narrow;
  std::wstring short_path(n, L'\0');
  const DWORD got = GetShortPathNameW(wide.c_str(), short_path.data(), n);
  if (got == 0 || got >= n) return narrow;
  short_path.resize(got);
  const std::string short_narrow = Narrow(short_path, &lossy);
  return lossy ? narrow : short_narrow;
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsPipeOrDevice(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DEVICE) != 0;
}

bool CreateNewFile(const std::string& path, std::string_view bytes, std::string* why) {
  const std::wstring wide = Wide(path);
  // CREATE_NEW: fails on anything already there, a link included.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = Why("cannot create", path);
    return false;
  }
  bool ok = true;
  while (ok && !bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(bytes.size() < 1u << 20 ? bytes.size() : 1u << 20);
    ok = WriteFile(file, bytes.data(), chunk, &written, nullptr) && written > 0;
    if (ok) bytes.remove_prefix(written);
  }
  ok = ok && FlushFileBuffers(file);
  if (!ok) *why = Why("cannot write", path);
  CloseHandle(file);
  if (!ok) DeleteFileW(wide.c_str());
  return ok;
}

bool RenameNew(const std::string& from, const std::string& to, std::string* why) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when to exists.
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  *why = Why("cannot rename", from) + " (to " + to + ")";
  return false;
}

void RemoveFile(const std::string& path) { DeleteFileW(Wide(path).c_str()); }

namespace {

// The reason a folder cannot be listed, in the words platform_posix.cpp uses
// for the same.
std::string ListingError(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
      return "access denied";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "not found";
    case ERROR_DIRECTORY:
      return "not a folder";
    default:
      return "Windows error " + std::to_string(error);
  }
}

// A reparse point that stands for another place: a symbolic link or a
// junction (their tags have the name-surrogate bit), or one whose tag the
// system does not give (Wine marks links to folders so). Not a cloud file's
// placeholder, which holds the file itself.
bool LeadsElsewhere(const WIN32_FIND_DATAW& data) {
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (data.dwReserved0 == 0 || (data.dwReserved0 & 0x20000000) != 0);
}

}  // namespace

bool ListFolder(const std::string& folder, const std::function<void(const FolderEntry&)>& visit,
                std::string* why) {
  const std::wstring wide = Wide(folder);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    *why = ListingError(attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY);
    return false;
  }
  const std::wstring pattern =
      wide + (wide.empty() || wide.back() == L'\\' || wide.back() == L'/' ? L"*" : L"\\*");
  // The fast form: no short names, and the entries fetched in large blocks.
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return true;  // a drive's root without "." holds nothing
    *why = ListingError(error);
    return false;
  }
  do {
    const wchar_t* name = data.cFileName;
    if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
    std::u16string units;
    for (; *name != L'\0'; ++name) units.push_back(static_cast<char16_t>(*name));
    FolderEntry entry{common::Utf16ToUtf8(units), EntryKind::kFile, 0};
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      entry.kind = LeadsElsewhere(data) ? EntryKind::kFolderLink : EntryKind::kFolder;
    else if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      entry.size = kSizeUnknown;
    else
      entry.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    visit(entry);
  } while (FindNextFileW(search, &data));
  const DWORD error = GetLastError();
  FindClose(search);
  if (error != ERROR_NO_MORE_FILES) {
    *why = ListingError(error);
    return false;
  }
  return true;
}

bool ReadFileStartingWith(const std::string& path, std::string_view start, std::uint64_t limit,
                          std::vector<std::uint8_t>* bytes) {
  bytes->assign(start.size(), 0);
  common::FileCloser closer(_wfopen(Wide(path).c_str(), L"rb"));
  if (closer.file == nullptr ||
      std::fread(bytes->data(), 1, bytes->size(), closer.file) != bytes->size() ||
      !std::equal(start.begin(), start.end(), bytes->begin())) {
    bytes->clear();
    return false;
  }
  constexpr std::size_t kChunk = 1 << 16;
  for (std::size_t n = kChunk; n == kChunk && bytes->size() <= limit;) {
    const std::size_t at = bytes->size();
    bytes->resize(at + kChunk);
    n = std::fread(bytes->data() + at, 1, kChunk, closer.file);
    bytes->resize(at + n);
  }
  if (std::ferror(closer.file) || bytes->size() > limit) {
    bytes->clear();
    return false;
  }
  return true;
}

std::uint64_t Milliseconds() { return GetTickCount(); }

}  // namespace datcheck::platform

// Implements platform.h in datcheck.exe: every path goes to the wide Windows
// calls (and to msvcrt's _wfopen) in UTF-16, never through a code page, and a
// long one whole with the \\?\ prefix; the code pages through Windows' own
// conversions.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "common/file_closer.h"
#include "common/text.h"
#include "datcheck/platform.h"

namespace datcheck::platform {
namespace {

// From this many units on a path goes to Windows with the \\?\ prefix: the
// calls stop at MAX_PATH (260 units with the terminator) without it, and a
// folder must leave room for the "\*" of its listing and a short name.
constexpr std::size_t kLongPath = MAX_PATH - 12;

// A path as the wide Windows calls take it. The prefix turns off Windows' own
// clean-up of the path, so a long one is made whole first (relative to the
// current folder, '/' as '\', "." and ".." resolved), which does not depend on
// the length.
std::wstring Wide(const std::string& path) {
  const std::u16string units = common::Wtf8ToUtf16(path);
  std::wstring wide(units.begin(), units.end());
  if (wide.size() < kLongPath || wide.starts_with(L"\\\\?\\")) return wide;
  const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return wide;
  full.resize(got);
  if (full.starts_with(L"\\\\.\\")) return full;  // a device
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The system's own message for error, without the line end and the full stop
// it ends with; "" where the system has none.
std::string SystemMessage(DWORD error) {
  wchar_t text[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, text, sizeof text / sizeof text[0], nullptr);
  while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ')) --n;
  if (n > 0 && text[n - 1] == L'.') --n;
  return common::Utf16ToUtf8(std::u16string(text, text + n));
}

// The kind of error: one of those datcheck words alike in both builds (what
// the system says of them differs from strerror, and between Windows and
// Wine), else the system's message.
SystemError ErrorOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return {ErrorKind::kNotFound, error, {}};
    case ERROR_ACCESS_DENIED:
      return {ErrorKind::kAccessDenied, error, {}};
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return {ErrorKind::kInUse, error, {}};
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return {ErrorKind::kAlreadyExists, error, {}};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return {ErrorKind::kDiskFull, error, {}};
    default:
      return {ErrorKind::kOther, error, SystemMessage(error)};
  }
}

// step failed; the last error says why.
ChangeError Failed(Step step) { return {step, ErrorOf(GetLastError())}; }

}  // namespace

std::FILE* OpenForReading(const std::string& path) { return _wfopen(Wide(path).c_str(), L"rb"); }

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

bool CreateNewFile(const std::string& path, std::string_view bytes, ChangeError* error) {
  const std::wstring wide = Wide(path);
  // CREATE_NEW: fails on anything already there, a link included.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = Failed(Step::kCreate);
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
  if (!ok) *error = Failed(Step::kWrite);
  CloseHandle(file);
  if (!ok) DeleteFileW(wide.c_str());
  return ok;
}

bool KeepCopy(const std::string& path, const std::string& copy, std::string_view bytes,
              ChangeError* error) {
  // A copy of what was read: a second name would need a file system with
  // hard links, and CREATE_NEW refuses anything already there.
  static_cast<void>(path);
  return CreateNewFile(copy, bytes, error);
}

bool Replace(const std::string& from, const std::string& to, ChangeError* error) {
  // One step: the old file is replaced, never first removed.
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  *error = Failed(Step::kRename);
  return false;
}

bool MayReplace(const std::string& path, SystemError* why) {
  // A folder's permissions are access lists Windows tells only by trying;
  // a read-only file refuses to be replaced.
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0)
    return true;
  *why = {ErrorKind::kReadOnlyFile, 0, {}};
  return false;
}

bool RenameNew(const std::string& from, const std::string& to, ChangeError* error) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when to exists.
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  *error = Failed(Step::kRename);
  return false;
}

void RemoveFile(const std::string& path) { DeleteFileW(Wide(path).c_str()); }

namespace {

// Why a folder cannot be listed: what is there is no folder, or as any call.
SystemError ListingError(DWORD error) {
  if (error == ERROR_DIRECTORY) return {ErrorKind::kNotAFolder, error, {}};
  return ErrorOf(error);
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
                SystemError* why) {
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
  // Windows before 7 knows neither and refuses them: the plain search there.
  if (search == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER)
    search = FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch,
                              nullptr, 0);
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
    FolderEntry entry{common::Utf16ToWtf8(units), EntryKind::kFile, 0};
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

namespace {

FileRead ReadOpen(std::FILE* file, std::uint64_t limit, std::vector<std::uint8_t>* bytes,
                  std::string_view start, const std::function<void(std::string_view)>& see) {
  bytes->resize(start.size());
  if (std::fread(bytes->data(), 1, bytes->size(), file) != bytes->size())
    return std::ferror(file) ? FileRead::kCannotRead : FileRead::kOtherStart;
  if (!std::equal(start.begin(), start.end(), bytes->begin())) return FileRead::kOtherStart;
  if (see) see(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  constexpr std::size_t kChunk = 1 << 16;
  std::vector<char> chunk(kChunk);
  for (std::size_t n = kChunk; n == kChunk && (see || bytes->size() <= limit);) {
    n = std::fread(chunk.data(), 1, kChunk, file);
    if (see) see(std::string_view(chunk.data(), n));
    if (bytes->size() <= limit)
      bytes->insert(bytes->end(), chunk.data(),
                    chunk.data() + static_cast<std::size_t>(
                                       std::min<std::uint64_t>(n, limit + 1 - bytes->size())));
  }
  if (std::ferror(file)) return FileRead::kCannotRead;
  return bytes->size() > limit ? FileRead::kTooLarge : FileRead::kRead;
}

}  // namespace

FileRead ReadWholeFile(const std::string& path, std::uint64_t limit,
                       std::vector<std::uint8_t>* bytes, int* error, std::string_view start,
                       const std::function<void(std::string_view)>& see) {
  bytes->clear();
  // Asked before the file is opened, as _wfopen opens a device as well.
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return FileRead::kFolder;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DEVICE) != 0)
    return FileRead::kDevice;
  common::FileCloser closer(OpenForReading(path));
  if (closer.file == nullptr) {
    if (error != nullptr) *error = errno;
    return FileRead::kCannotOpen;
  }
  const FileRead read = ReadOpen(closer.file, limit, bytes, start, see);
  if (error != nullptr) *error = errno;
  if (read != FileRead::kRead) bytes->clear();
  return read;
}

std::uint64_t Milliseconds() { return GetTickCount(); }

std::uint32_t AnsiCodePage() {
  const UINT process = GetACP();
  if (process != CP_UTF8) return process;
  // A manifest's activeCodePage makes the process's own code page UTF-8;
  // Notepad's "ANSI" is still the system locale's.
  DWORD system = 0;
  if (GetLocaleInfoEx(LOCALE_NAME_SYSTEM_DEFAULT,
                      LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                      reinterpret_cast<LPWSTR>(&system), sizeof system / sizeof(WCHAR)) == 0 ||
      system == 0 || system == CP_UTF8)
    return kDefaultAnsiCodePage;
  return system;
}

bool DecodeCodePage(std::uint32_t code_page, std::string_view bytes, std::u16string* text) {
  text->clear();
  if (bytes.empty()) return true;
  const int length = static_cast<int>(bytes.size());
  const int n =
      MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
  if (n <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  if (MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(), n) !=
      n)
    return false;
  text->assign(wide.begin(), wide.end());
  return true;
}

bool EncodeCodePage(std::uint32_t code_page, std::u16string_view text, std::string* bytes) {
  bytes->clear();
  if (text.empty()) return true;
  const std::wstring wide(text.begin(), text.end());
  const int length = static_cast<int>(wide.size());
  BOOL used_default = FALSE;
  const int n = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.c_str(), length, nullptr,
                                    0, nullptr, &used_default);
  if (n <= 0) return false;
  bytes->resize(static_cast<std::size_t>(n));
  if (WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.c_str(), length, bytes->data(), n,
                          nullptr, &used_default) != n ||
      used_default)
    return false;
  // Where the default character stood in and nothing said so, the bytes do
  // not read back as the text.
  std::u16string back;
  return DecodeCodePage(code_page, *bytes, &back) && back == text;
}

}  // namespace datcheck::platform

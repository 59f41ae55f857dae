// Gives datcheck the file system and the code pages it needs behind one
// small interface: platform_posix.cpp natively, platform_windows.cpp in
// datcheck.exe. Paths are UTF-8 on both sides of it (in datcheck.exe WTF-8,
// common::Utf16ToWtf8, so that a Windows name with an unpaired surrogate
// comes back whole).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "datcheck/paths.h"

namespace datcheck::platform {

// Opens the file at path for reading in binary mode, for datcheck's own
// reading and for the plug-ins' readers (LoadReserveNamesFrom,
// ReadSeasonStream): natively fopen; in datcheck.exe _wfopen with the path in
// UTF-16, never narrowed to a code page. nullptr, errno set, when it cannot be
// opened.
std::FILE* OpenForReading(const std::string& path);

// Why a call below failed: the kinds a player meets most, which datcheck
// words alike in both builds (file_errors.h), and the system's own words for
// the rest.
enum class ErrorKind : std::uint8_t {
  kNotFound,
  kAccessDenied,
  kAlreadyExists,
  kDiskFull,
  kInUse,              // another program holds the file (Windows)
  kNotAFolder,         // what ListFolder was given is no folder
  kFolderNotWritable,  // MayReplace: natively, the folder's permissions
  kReadOnlyFile,       // MayReplace: in datcheck.exe, the file's attribute
  kOther,
};

struct SystemError {
  ErrorKind kind = ErrorKind::kOther;
  std::uint32_t code = 0;  // errno natively, GetLastError() in datcheck.exe
  // kOther and kFolderNotWritable: the system's own words (strerror's; in
  // datcheck.exe FormatMessageW's without its line end and full stop, "" when
  // it has none).
  std::string text;
};

// Which step of a change failed.
enum class Step : std::uint8_t { kCreate, kWrite, kRename };

struct ChangeError {
  Step step = Step::kCreate;
  SystemError cause;
};

// The system datcheck runs on, for the words that differ: Windows names its
// error numbers, and keeps folders such as Program Files for an
// administrator to change.
#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// Something is there: a file, a folder, a link (not followed, so a link to
// nowhere is something too).
bool Exists(const std::string& path);

// A folder stands at path (a link to one included). Asked before a file is
// opened: the C libraries answer a folder differently ("Is a directory",
// "Permission denied"), and the player should read one message everywhere.
bool IsFolder(const std::string& path);

// A pipe or a device stands at path (a link to one included): datcheck never
// opens one, since reading it may wait for ever.
bool IsPipeOrDevice(const std::string& path);

// Creates path, which must not exist yet (a link there is not followed),
// writes bytes into it and makes them durable. On failure removes what it
// created and says which step failed and why.
bool CreateNewFile(const std::string& path, std::string_view bytes, ChangeError* error);

// Gives the file at path a second name, copy, which must not exist yet: a
// hard link where the file system has them (a link at path stays a link),
// else a new file holding bytes, what path holds. Made durable.
bool KeepCopy(const std::string& path, const std::string& copy, std::string_view bytes,
              ChangeError* error);

// Puts from in to's place in one step, so that to is never absent: the old
// to is gone, links are replaced, not followed. Made durable (the folder
// too).
bool Replace(const std::string& from, const std::string& to, ChangeError* error);

// Renames from to to, which must not exist yet; links are moved, not
// followed.
bool RenameNew(const std::string& from, const std::string& to, ChangeError* error);

// Whether datcheck may write a new file beside path and put it in path's
// place; false with why when it may not (kFolderNotWritable: a folder
// without write permission; kReadOnlyFile: a read-only file on Windows).
bool MayReplace(const std::string& path, SystemError* why);

// Removes the file at path (a link, not what it points to).
void RemoveFile(const std::string& path);

// For the tests that stop --fix between two changes of the file system, or
// make one fail: asked before each change (CreateNewFile, KeepCopy,
// Replace, RenameNew, RemoveFile) with its name and path; false makes that
// change fail as if the system refused it, having done nothing. None (every
// change goes on) unless a test sets one; natively only.
using ChangeGate = bool (*)(const char* change, const std::string& path);
void SetChangeGate(ChangeGate gate);

// What a folder holds, for walking an installation without following links
// to folders: a link to a folder (on Windows a symbolic link or junction to
// one) is kFolderLink; a link to a file is the file it leads to.
enum class EntryKind : std::uint8_t { kFile, kFolder, kFolderLink };

// A file's size where the listing does not give it: natively (the listing
// reads names and types only, as a plain walk does) and for a link to a file
// on Windows (which lists the link's own size, not the file's).
inline constexpr std::uint64_t kSizeUnknown = ~std::uint64_t{0};

struct FolderEntry {
  std::string name;  // UTF-8 (on Linux the bytes of the name)
  EntryKind kind = EntryKind::kFile;
  std::uint64_t size = kSizeUnknown;  // a file's, where the listing gives it
};

// Hands each entry of folder to visit, without "." and "..", in no
// particular order (what neither a file nor a folder is, a device or a
// dangling link, is left out); the entry lives only during the call, so
// that a folder of a hundred thousand files is never held at once. False
// with why (kAccessDenied, kNotFound, kNotAFolder...) when the folder cannot
// be listed (or listed to its end). As fast
// as the system lists a folder: natively readdir's types (a link or an
// unknown type looked up), on Windows FindFirstFileExW's basic information
// in large fetches.
bool ListFolder(const std::string& folder, const std::function<void(const FolderEntry&)>& visit,
                SystemError* why);

// What reading a whole file came to.
enum class FileRead : std::uint8_t {
  kRead,        // bytes holds the whole file
  kFolder,      // a folder stands at path
  kDevice,      // a pipe or a device stands at path: not read (natively)
  kCannotOpen,  // *error says why
  kOtherStart,  // the file does not start with start: no more of it read
  kTooLarge,    // the file holds more than limit bytes
  kCannotRead,  // *error says why
};

// Every whole-file read of datcheck: the bytes of the file at path into
// *bytes when they start with start and number no more than limit. Reads
// start.size() bytes first and nothing more when they differ. Natively it
// opens without waiting on a FIFO and reads only a regular file. see, when
// given, is handed each piece of the file as it is read, to its end, a file
// over limit included; without it a file over limit is read no further.
// bytes is empty unless the outcome is kRead. *error (when given): the errno
// of kCannotOpen and kCannotRead.
FileRead ReadWholeFile(const std::string& path, std::uint64_t limit,
                       std::vector<std::uint8_t>* bytes, int* error = nullptr,
                       std::string_view start = {},
                       const std::function<void(std::string_view)>& see = {});

// A clock for how long something takes, in milliseconds from any start.
std::uint64_t Milliseconds();

// The code page Windows calls "ANSI", which Notepad saves in: in
// datcheck.exe the system's (GetACP, or the system locale's default when the
// process's own code page is UTF-8); natively kDefaultAnsiCodePage.
inline constexpr std::uint32_t kDefaultAnsiCodePage = 1252;
std::uint32_t AnsiCodePage();

// bytes in code page code_page as UTF-16 (Windows' MultiByteToWideChar in
// datcheck.exe, iconv natively). False when the system does not know the code
// page or a byte sequence of bytes is no character in it.
bool DecodeCodePage(std::uint32_t code_page, std::string_view bytes, std::u16string* text);

// text in code page code_page. False when the system does not know the code
// page or a character of text has no bytes of its own in it (none stands in
// for another: "\u0142" is not "l").
bool EncodeCodePage(std::uint32_t code_page, std::u16string_view text, std::string* bytes);

}  // namespace datcheck::platform

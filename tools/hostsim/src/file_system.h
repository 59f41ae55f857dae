// The emulated files and console: paths as a Windows program gives them,
// mapped onto files added in memory (read-only) and onto a Linux directory
// behind the current directory, which the program may also write, and only
// there; the streams and file handles the program has open, and what it
// writes to the console.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hostsim {

// Windows error codes of the file functions.
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorFileExists = 80;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorNoMoreFiles = 18;
inline constexpr std::uint32_t kErrorDiskFull = 112;
inline constexpr std::uint32_t kErrorInvalidName = 123;
inline constexpr std::uint32_t kErrorAlreadyExists = 183;
inline constexpr std::uint32_t kErrorFilenameExcedRange = 206;
inline constexpr std::uint32_t kErrorDirectory = 267;  // the folder named is a file

// CreateFileW: access rights, share modes, dispositions.
inline constexpr std::uint32_t kGenericRead = 0x80000000;
inline constexpr std::uint32_t kGenericWrite = 0x40000000;
inline constexpr std::uint32_t kGenericAll = 0x10000000;
inline constexpr std::uint32_t kFileShareRead = 0x1;
inline constexpr std::uint32_t kFileShareWrite = 0x2;
inline constexpr std::uint32_t kFileShareDelete = 0x4;
inline constexpr std::uint32_t kCreateNew = 1;
inline constexpr std::uint32_t kCreateAlways = 2;
inline constexpr std::uint32_t kOpenExisting = 3;
inline constexpr std::uint32_t kOpenAlways = 4;
inline constexpr std::uint32_t kTruncateExisting = 5;

// GetFileAttributesW.
inline constexpr std::uint32_t kFileAttributeReadOnly = 0x01;
inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;
inline constexpr std::uint32_t kFileAttributeArchive = 0x20;
inline constexpr std::uint32_t kFileAttributeReparsePoint = 0x400;
inline constexpr std::uint32_t kInvalidFileAttributes = 0xFFFFFFFF;
// WIN32_FIND_DATAW.dwReserved0 of a symbolic link.
inline constexpr std::uint32_t kReparseTagSymlink = 0xA000000C;

// One entry of a folder as FindFirstFileW and FindNextFileW give it.
struct FoundEntry {
  std::u16string name;
  std::uint32_t attributes = 0;
  std::uint64_t size = 0;
  std::uint64_t write_time = 0;  // FILETIME: 100 ns since 1601
  std::uint32_t reparse_tag = 0;
};

// A file the emulated C run-time has open.
struct OpenFile {
  std::vector<std::uint8_t> data;
  std::size_t pos = 0;
  bool text = false;  // msvcrt text mode: CR LF reads as LF, 0x1A ends the file
  bool eof = false;
  bool error = false;
  int fd = -1;
  int ungot = -1;  // ungetc
};

// A file the program opened with CreateFileW: a Linux descriptor on a file
// in the cwd directory.
struct FileHandle {
  int fd = -1;
  std::string path;  // as the program named it
  bool read = false, write = false;
  std::uint32_t share = 0;              // FILE_SHARE_* as given
  std::uint64_t device = 0, inode = 0;  // the file, whatever it is renamed to
};

// An absolute Windows path: its drive letter (lower case) and components.
struct WindowsPath {
  char drive = 'c';
  std::vector<std::string> parts;
};

class FileSystem {
 public:
  // cwd: the Linux directory behind the current directory (empty: only added
  // files exist, and nothing can be written); windows_cwd: the Windows
  // current directory (C:\Tools).
  FileSystem(std::filesystem::path cwd, std::string_view windows_cwd);
  ~FileSystem();
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // The Windows current directory as GetCurrentDirectoryW gives it: no
  // separator at the end but after a drive (C:\).
  std::string CurrentDirectory() const;
  // GetFullPathNameW: path made whole against the current directory as
  // Resolve reads it, written as CurrentDirectory is (no separator at the
  // end), or a \\?\ path as it is; nullopt for an empty path, a UNC or a
  // device path.
  std::optional<std::string> FullPath(std::string_view path) const;

  // A file relative to the current directory; it comes before the directory.
  void Add(std::string_view path, std::vector<std::uint8_t> bytes);

  // What a path the program gave names, read as Windows reads it (back or
  // forward slashes, "." and ".." applied, trailing dots and spaces of a
  // component dropped) and matched, component by component ignoring case, against the
  // added files, then the cwd directory. Only places inside the current
  // directory are reached: a path that leads elsewhere (another drive or
  // folder, a UNC or device path, a device name, a stream) is refused.
  struct Resolved {
    enum Kind { kMissing, kFile, kDirectory } kind = kMissing;
    // 0 when something is there; else why not: kErrorFileNotFound (the
    // folder is there), kErrorPathNotFound, kErrorAccessDenied (refused),
    // kErrorInvalidName.
    std::uint32_t error = 0;
    // On disk: what is there, or where kErrorFileNotFound's file would go.
    std::filesystem::path host;
    const std::vector<std::uint8_t>* memory = nullptr;  // an added file
    // The program may change what is there, or create it: not for added
    // files and their folders, the current directory itself, a path through
    // a symbolic link, or without a cwd directory.
    bool writable = false;
    // The last component is a symbolic link: kind is what it points to
    // (kMissing when nothing), error 0 as it is there itself.
    bool link = false;
    std::string name;  // the last component as the program spelled it
  };
  Resolved Resolve(std::string_view path) const;
  // The bytes of a file; nullopt when missing, a directory or unreadable.
  std::optional<std::vector<std::uint8_t>> Read(std::string_view path) const;

  // GetFileAttributesW: kFileAttributeDirectory, kFileAttributeArchive
  // (with kFileAttributeReadOnly for an added file, kFileAttributeReparsePoint
  // for a link), or kInvalidFileAttributes with *error set.
  std::uint32_t Attributes(std::string_view path, std::uint32_t* error) const;

  // Changes, on the cwd directory only. Each gives 0 or the Windows error of
  // the failure, and follows no symbolic link.
  // CreateFileW; handle is the caller's (unique among the kernel objects).
  // *existed: the file was there before (CREATE_ALWAYS, OPEN_ALWAYS say so).
  std::uint32_t CreateFile(std::uint32_t handle, std::string_view path, std::uint32_t access,
                           std::uint32_t share, std::uint32_t disposition, bool* existed);
  const FileHandle* FindHandle(std::uint32_t handle) const;
  // Writes all of bytes at the handle's position; *written: how many went.
  std::uint32_t WriteFile(std::uint32_t handle, std::span<const std::uint8_t> bytes,
                          std::uint32_t* written);
  std::uint32_t FlushFile(std::uint32_t handle) const;
  bool CloseFile(std::uint32_t handle);
  std::uint32_t DeleteFile(std::string_view path);
  // MoveFileExW: without replace the move fails when to exists.
  std::uint32_t MoveFile(std::string_view from, std::string_view to, bool replace);

  // FindFirstFileW(pattern): the entries of the folder pattern names whose
  // name matches its last component ('*' any run, '?' one character, letter
  // case ignored; "*.*" everything), "." and ".." first where the folder is
  // not a drive's root, the rest in the order of their upper-case names.
  // Gives 0 and keeps the search under handle, or the Windows error:
  // kErrorFileNotFound (nothing matches), kErrorPathNotFound, kErrorDirectory
  // (a file where the folder should be), kErrorAccessDenied (outside the
  // current directory, or a folder that cannot be read).
  std::uint32_t FindFirst(std::uint32_t handle, std::string_view pattern, FoundEntry* first);
  // The search's next entry; kErrorNoMoreFiles after the last,
  // kErrorInvalidHandle for a handle that is no search.
  std::uint32_t FindNext(std::uint32_t handle, FoundEntry* next);
  bool FindClose(std::uint32_t handle);

  // Open streams, by the FILE* the program holds.
  void Open(std::uint32_t stream, OpenFile file);
  OpenFile* Find(std::uint32_t stream);
  void Close(std::uint32_t stream);
  OpenFile* FindDescriptor(int fd);
  int NewDescriptor() { return next_fd_++; }

  // What the program wrote to stdout (fd 1) and stderr (fd 2): each stream,
  // and both in the order written.
  void WriteConsole(int fd, std::string_view bytes);
  const std::string& Console() const { return console_; }
  const std::string& Output(int fd) const { return fd == 2 ? stderr_ : stdout_; }
  // The console's output code page (SetConsoleOutputCP); 437 until set.
  std::uint32_t ConsoleCodePage() const { return console_code_page_; }
  void SetConsoleCodePage(std::uint32_t code_page) { console_code_page_ = code_page; }

 private:
  bool AddedDirectory(const std::string& key) const;
  // The handles open on host refuse a new opener (read, write, sharing
  // share), or, with remove, deleting or renaming the file.
  bool SharingRefuses(const std::filesystem::path& host, bool read, bool write, std::uint32_t share,
                      bool remove) const;

  std::filesystem::path cwd_;
  WindowsPath windows_cwd_;
  std::map<std::string, std::vector<std::uint8_t>> added_;  // lower-case path, '/' separated
  std::map<std::uint32_t, OpenFile> open_;
  std::map<std::uint32_t, FileHandle> handles_;
  struct Search {
    std::vector<FoundEntry> entries;
    std::size_t next = 0;
  };
  std::map<std::uint32_t, Search> searches_;
  int next_fd_ = 3;
  std::string console_, stdout_, stderr_;
  std::uint32_t console_code_page_ = 437;
};

}  // namespace hostsim

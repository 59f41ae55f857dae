// The emulated files and console: paths as a Windows program gives them,
// mapped onto files added in memory and onto a Linux directory behind the
// current directory (read-only), the streams the program has open, and what
// it writes to the console.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostsim {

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

class FileSystem {
 public:
  // cwd: the Linux directory behind the current directory (empty: only added
  // files exist); windows_cwd: the Windows current directory.
  FileSystem(std::filesystem::path cwd, std::string windows_cwd)
      : cwd_(std::move(cwd)), windows_cwd_(std::move(windows_cwd)) {}

  const std::string& WindowsCwd() const { return windows_cwd_; }

  // A file relative to the current directory; it comes before the directory.
  void Add(std::string_view path, std::vector<std::uint8_t> bytes);

  // What a path the program gave names: relative paths and absolute ones
  // under the Windows current directory map to added files, then to the cwd
  // directory, each component matched ignoring case as Windows does.
  struct Resolved {
    enum Kind { kMissing, kFile, kDirectory } kind = kMissing;
    std::filesystem::path host;                         // on disk
    const std::vector<std::uint8_t>* memory = nullptr;  // added
  };
  Resolved Resolve(std::string_view path) const;
  // The bytes of a file; nullopt when missing, a directory or unreadable.
  std::optional<std::vector<std::uint8_t>> Read(std::string_view path) const;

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
  std::filesystem::path cwd_;
  std::string windows_cwd_;
  std::map<std::string, std::vector<std::uint8_t>> added_;  // lower-case path, '/' separated
  std::map<std::uint32_t, OpenFile> open_;
  int next_fd_ = 3;
  std::string console_, stdout_, stderr_;
  std::uint32_t console_code_page_ = 437;
};

}  // namespace hostsim

#include "file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "common/ascii.h"
#include "common/text.h"

namespace hostsim {
namespace {

namespace fs = std::filesystem;
using common::AsciiLowered;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Names Windows gives to devices in every folder, with any extension.
bool IsDeviceName(std::string_view part) {
  std::string base = AsciiLowered(part.substr(0, part.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (const char* device : {"con", "prn", "aux", "nul", "conin$", "conout$", "clock$"})
    if (base == device) return true;
  return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) &&
         base[3] >= '1' && base[3] <= '9';
}

// Characters no Windows file name holds (':' aside, which names a stream).
bool HasInvalidCharacter(std::string_view part) {
  return std::any_of(part.begin(), part.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 ||
           std::string_view("<>\"|?*").find(c) != std::string_view::npos;
  });
}

// A path the program gave, made absolute against cwd as Windows does: back
// and forward slashes separate, "." and ".." apply (".." at a root stays
// there), and trailing dots and spaces leave every component, as Win32 drops
// them from the names it creates. A path that starts \\?\ and a drive is
// whole already and taken as it is: only '\' separates, and nothing is
// dropped ("." or ".." there names nothing: nullopt). Other UNC paths and
// those that start \\.\ lead elsewhere: nullopt.
std::optional<WindowsPath> Absolute(std::string_view path, const WindowsPath& cwd) {
  WindowsPath out{cwd.drive, {}};
  std::string_view rest = path;
  if (rest.starts_with("\\\\?\\")) {
    rest.remove_prefix(4);
    if (rest.size() < 3 || !common::IsAsciiLetter(rest[0]) || rest[1] != ':' || rest[2] != '\\')
      return std::nullopt;
    out.drive = common::AsciiLower(rest[0]);
    for (std::size_t start = 3; start <= rest.size();) {
      const std::size_t end = std::min(rest.find('\\', start), rest.size());
      const std::string_view part = rest.substr(start, end - start);
      if (part == "." || part == "..") return std::nullopt;
      if (!part.empty()) out.parts.emplace_back(part);
      start = end + 1;
    }
    return out;
  }
  if (rest.size() >= 2 && IsSeparator(rest[0]) && IsSeparator(rest[1])) return std::nullopt;
  if (rest.size() >= 2 && rest[1] == ':' && common::IsAsciiLetter(rest[0])) {
    out.drive = common::AsciiLower(rest[0]);
    rest.remove_prefix(2);
  }
  // "x", and "C:x" on the current drive, start from the current directory.
  if ((rest.empty() || !IsSeparator(rest[0])) && out.drive == cwd.drive) out.parts = cwd.parts;
  std::size_t start = 0;
  while (start <= rest.size()) {
    const std::size_t end = std::min(rest.find_first_of("\\/", start), rest.size());
    std::string part(rest.substr(start, end - start));
    start = end + 1;
    if (part == "..") {
      if (!out.parts.empty()) out.parts.pop_back();
      continue;
    }
    while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
    if (!part.empty()) out.parts.push_back(std::move(part));
  }
  return out;
}

// What the program's path names under the current directory: the components
// below it, or the Windows error why it names nothing the emulator reaches.
std::uint32_t Below(std::string_view path, const WindowsPath& cwd,
                    std::vector<std::string>* parts) {
  if (path.empty()) return kErrorPathNotFound;
  const std::optional<WindowsPath> absolute = Absolute(path, cwd);
  if (!absolute || absolute->drive != cwd.drive || absolute->parts.size() < cwd.parts.size())
    return kErrorAccessDenied;
  for (std::size_t i = 0; i < cwd.parts.size(); ++i)
    if (AsciiLowered(absolute->parts[i]) != AsciiLowered(cwd.parts[i])) return kErrorAccessDenied;
  parts->assign(absolute->parts.begin() + static_cast<std::ptrdiff_t>(cwd.parts.size()),
                absolute->parts.end());
  for (const std::string& part : *parts)
    if (IsDeviceName(part) || part.find(':') != std::string::npos) return kErrorAccessDenied;
  for (const std::string& part : *parts)
    if (HasInvalidCharacter(part)) return kErrorInvalidName;
  return 0;
}

std::string Key(const std::vector<std::string>& parts, std::size_t count) {
  std::string key;
  for (std::size_t i = 0; i < count; ++i) key += (i == 0 ? "" : "/") + AsciiLowered(parts[i]);
  return key;
}

// The entry of dir called name, ignoring case as Windows does (the exact
// spelling first); nullopt when there is none.
std::optional<fs::path> FindEntry(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(dir / name, ec))) return dir / name;
  const std::string lower = AsciiLowered(name);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (AsciiLowered(it->path().filename().string()) == lower) return it->path();
  return std::nullopt;
}

std::uint32_t WindowsError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return kErrorPathNotFound;
    case EEXIST:
      return kErrorFileExists;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    case ENAMETOOLONG:
      return kErrorFilenameExcedRange;
    default:  // EACCES, EPERM, EROFS, ELOOP (a link), EISDIR, ...
      return kErrorAccessDenied;
  }
}

// name matches pattern as FindFirstFileW matches names: '*' any run, '?' one
// character, letter case ignored; "*.*" matches every name.
bool Matches(std::u16string_view name, std::u16string_view pattern) {
  if (pattern == u"*.*") return true;
  std::size_t n = 0, p = 0, star = std::u16string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == u'?' || common::AsciiLower(pattern[p]) ==
                                                                common::AsciiLower(name[n]))) {
      ++n;
      ++p;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

// A FILETIME (100 ns since 1601) from a Linux time; 0 before 1601.
std::uint64_t FileTime(const struct timespec& t) {
  const std::int64_t seconds = static_cast<std::int64_t>(t.tv_sec) + 11644473600;
  if (seconds < 0) return 0;
  return static_cast<std::uint64_t>(seconds) * 10000000u +
         static_cast<std::uint64_t>(t.tv_nsec) / 100;
}

// What a folder's listing shows of an entry on disk; nullopt for what a
// Windows program never meets (a device, a socket) and for names no Windows
// path can hold.
std::optional<FoundEntry> DiskEntry(const fs::path& folder, const std::string& name) {
  if (name.empty() || HasInvalidCharacter(name) || name.find_first_of("\\:") != std::string::npos)
    return std::nullopt;
  FoundEntry e;
  e.name = common::Utf8ToUtf16(name);
  if (e.name.size() > 259) return std::nullopt;  // MAX_PATH less the terminator
  const fs::path path = folder / name;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  e.write_time = FileTime(st.st_mtim);
  if (S_ISLNK(st.st_mode)) {
    // A link shows as what it points to, and as a reparse point.
    struct stat target;
    const bool folder_link = ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    e.attributes = (folder_link ? kFileAttributeDirectory : kFileAttributeArchive) |
                   kFileAttributeReparsePoint;
    e.reparse_tag = kReparseTagSymlink;
    return e;
  }
  if (S_ISDIR(st.st_mode)) {
    e.attributes = kFileAttributeDirectory;
  } else if (S_ISREG(st.st_mode)) {
    e.attributes = kFileAttributeArchive;
    e.size = static_cast<std::uint64_t>(st.st_size);
  } else {
    return std::nullopt;
  }
  return e;
}

bool SameFile(const struct stat& st, const FileHandle& h) {
  return static_cast<std::uint64_t>(st.st_dev) == h.device &&
         static_cast<std::uint64_t>(st.st_ino) == h.inode;
}

}  // namespace

FileSystem::FileSystem(fs::path cwd, std::string_view windows_cwd) : cwd_(std::move(cwd)) {
  // Taken on drive C: when it names none.
  if (const auto absolute = Absolute(windows_cwd, WindowsPath{})) windows_cwd_ = *absolute;
}

FileSystem::~FileSystem() {
  for (const auto& [handle, h] : handles_) ::close(h.fd);
}

namespace {

std::string PathText(const WindowsPath& path) {
  std::string text = std::string(1, common::AsciiUpper(path.drive)) + ":";
  for (const std::string& part : path.parts) text += "\\" + part;
  return path.parts.empty() ? text + "\\" : text;
}

}  // namespace

std::string FileSystem::CurrentDirectory() const { return PathText(windows_cwd_); }

std::optional<std::string> FileSystem::FullPath(std::string_view path) const {
  if (path.empty()) return std::nullopt;
  if (path.starts_with("\\\\?\\")) return std::string(path);  // whole already
  const std::optional<WindowsPath> absolute = Absolute(path, windows_cwd_);
  if (!absolute) return std::nullopt;
  return PathText(*absolute);
}

void FileSystem::Add(std::string_view path, std::vector<std::uint8_t> bytes) {
  std::string key = AsciiLowered(path);
  std::replace(key.begin(), key.end(), '\\', '/');
  added_[key] = std::move(bytes);
}

bool FileSystem::AddedDirectory(const std::string& key) const {
  if (key.empty()) return !added_.empty();
  auto it = added_.lower_bound(key + "/");
  return it != added_.end() && it->first.starts_with(key + "/");
}

FileSystem::Resolved FileSystem::Resolve(std::string_view path) const {
  Resolved r;
  std::vector<std::string> parts;
  r.error = Below(path, windows_cwd_, &parts);
  if (r.error != 0) return r;
  if (parts.empty()) {  // the current directory itself, which always exists
    r.kind = Resolved::kDirectory;
    r.host = cwd_;
    return r;
  }
  r.name = parts.back();
  const std::string key = Key(parts, parts.size());
  if (auto it = added_.find(key); it != added_.end()) {
    r.kind = Resolved::kFile;
    r.memory = &it->second;
    return r;
  }
  if (AddedDirectory(key)) {
    r.kind = Resolved::kDirectory;
    return r;
  }
  // A missing file is "not found" where its folder exists, on disk or as
  // the folder of added files (which takes nothing new).
  const bool parent_added =
      parts.size() == 1 ? cwd_.empty() : AddedDirectory(Key(parts, parts.size() - 1));
  r.error = parent_added ? kErrorFileNotFound : kErrorPathNotFound;
  if (cwd_.empty()) return r;
  fs::path at = cwd_;
  bool through_link = false;
  std::error_code ec;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::optional<fs::path> entry = FindEntry(at, parts[i]);
    if (!entry) {
      if (i + 1 < parts.size()) return r;
      r.error = kErrorFileNotFound;
      r.host = at / parts[i];
      r.writable = !through_link;
      return r;
    }
    at = *entry;
    const bool link = fs::is_symlink(fs::symlink_status(at, ec));
    if (i + 1 < parts.size()) {
      if (!fs::is_directory(at, ec)) return r;  // a file on the way, or a link to none
      through_link = through_link || link;
    } else {
      r.link = link;
    }
  }
  r.error = 0;
  r.host = at;
  r.writable = !through_link;
  const fs::file_status status = fs::status(at, ec);  // a link: what it points to
  if (fs::is_directory(status)) {
    r.kind = Resolved::kDirectory;
  } else if (fs::is_regular_file(status)) {
    r.kind = Resolved::kFile;
  } else if (!r.link) {  // a device, a socket: nothing a Windows program meets
    r.error = kErrorAccessDenied;
    r.writable = false;
  }
  return r;
}

std::optional<std::vector<std::uint8_t>> FileSystem::Read(std::string_view path) const {
  const Resolved r = Resolve(path);
  if (r.kind != Resolved::kFile) return std::nullopt;
  if (r.memory != nullptr) return *r.memory;
  std::ifstream in(r.host, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
}

std::uint32_t FileSystem::Attributes(std::string_view path, std::uint32_t* error) const {
  const Resolved r = Resolve(path);
  *error = r.error;
  if (r.error != 0) return kInvalidFileAttributes;
  const std::uint32_t kind =
      r.kind == Resolved::kDirectory ? kFileAttributeDirectory : kFileAttributeArchive;
  if (r.link) return kind | kFileAttributeReparsePoint;
  return r.memory != nullptr ? kind | kFileAttributeReadOnly : kind;
}

bool FileSystem::SharingRefuses(const fs::path& host, bool read, bool write, std::uint32_t share,
                                bool remove) const {
  struct stat st;
  if (::lstat(host.c_str(), &st) != 0) return false;
  for (const auto& [handle, h] : handles_) {
    if (!SameFile(st, h)) continue;
    if (remove ? (h.share & kFileShareDelete) == 0
               : (read && (h.share & kFileShareRead) == 0) ||
                     (write && (h.share & kFileShareWrite) == 0) ||
                     (h.read && (share & kFileShareRead) == 0) ||
                     (h.write && (share & kFileShareWrite) == 0))
      return true;
  }
  return false;
}

std::uint32_t FileSystem::CreateFile(std::uint32_t handle, std::string_view path,
                                     std::uint32_t access, std::uint32_t share,
                                     std::uint32_t disposition, bool* existed) {
  *existed = false;
  const bool read = (access & (kGenericRead | kGenericAll | 0x1)) != 0;    // FILE_READ_DATA
  const bool write = (access & (kGenericWrite | kGenericAll | 0x6)) != 0;  // WRITE, APPEND_DATA
  if (disposition < kCreateNew || disposition > kTruncateExisting) return kErrorInvalidParameter;
  if (disposition == kTruncateExisting && !write) return kErrorInvalidParameter;
  const Resolved r = Resolve(path);
  int flags = O_CLOEXEC | O_NOFOLLOW;
  if (r.error == 0) {
    if (disposition == kCreateNew) return kErrorFileExists;
    // A link is neither followed nor opened itself; an added file is read-only.
    if (r.kind != Resolved::kFile || r.link || !r.writable) return kErrorAccessDenied;
    if (SharingRefuses(r.host, read, write, share, false)) return kErrorSharingViolation;
    if (disposition == kCreateAlways || disposition == kTruncateExisting) flags |= O_TRUNC;
    *existed = true;
  } else {
    if (r.error != kErrorFileNotFound) return r.error;
    if (disposition == kOpenExisting || disposition == kTruncateExisting) return kErrorFileNotFound;
    if (!r.writable) return kErrorAccessDenied;
    flags |= O_CREAT | O_EXCL;
  }
  flags |= read && write ? O_RDWR : (write || (flags & O_TRUNC) != 0 ? O_WRONLY : O_RDONLY);
  const int fd = ::open(r.host.c_str(), flags, 0666);
  if (fd < 0) return WindowsError(errno);
  struct stat st;
  ::fstat(fd, &st);
  FileHandle h;
  h.fd = fd;
  h.path = std::string(path);
  h.read = read;
  h.write = write;
  h.share = share;
  h.device = static_cast<std::uint64_t>(st.st_dev);
  h.inode = static_cast<std::uint64_t>(st.st_ino);
  handles_[handle] = std::move(h);
  return 0;
}

const FileHandle* FileSystem::FindHandle(std::uint32_t handle) const {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

std::uint32_t FileSystem::WriteFile(std::uint32_t handle, std::span<const std::uint8_t> bytes,
                                    std::uint32_t* written) {
  *written = 0;
  const FileHandle* h = FindHandle(handle);
  if (h == nullptr) return kErrorInvalidHandle;
  if (!h->write) return kErrorAccessDenied;
  while (!bytes.empty()) {
    const ssize_t n = ::write(h->fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return WindowsError(n < 0 ? errno : ENOSPC);
    *written += static_cast<std::uint32_t>(n);
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

// Written bytes are in the Linux file already; nothing is buffered.
std::uint32_t FileSystem::FlushFile(std::uint32_t handle) const {
  const FileHandle* h = FindHandle(handle);
  if (h == nullptr) return kErrorInvalidHandle;
  return h->write ? 0 : kErrorAccessDenied;
}

bool FileSystem::CloseFile(std::uint32_t handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return false;
  ::close(it->second.fd);
  handles_.erase(it);
  return true;
}

std::uint32_t FileSystem::DeleteFile(std::string_view path) {
  const Resolved r = Resolve(path);
  if (r.error != 0) return r.error;
  // A folder (or a link to one) is RemoveDirectory's; a link goes, not what
  // it points to.
  if (!r.writable || r.kind == Resolved::kDirectory) return kErrorAccessDenied;
  if (SharingRefuses(r.host, false, false, 0, true)) return kErrorSharingViolation;
  return ::unlink(r.host.c_str()) == 0 ? 0 : WindowsError(errno);
}

std::uint32_t FileSystem::MoveFile(std::string_view from, std::string_view to, bool replace) {
  const Resolved source = Resolve(from);
  if (source.error != 0) return source.error;
  if (!source.writable) return kErrorAccessDenied;
  const Resolved target = Resolve(to);
  if (target.error != 0 && target.error != kErrorFileNotFound) return target.error;
  // The same file under another spelling: a change of letter case.
  struct stat a, b;
  const bool same = target.error == 0 && ::lstat(source.host.c_str(), &a) == 0 &&
                    ::lstat(target.host.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
                    a.st_ino == b.st_ino;
  const bool replacing = target.error == 0 && !same;
  if (replacing && !replace) return kErrorAlreadyExists;
  if (!target.writable) return kErrorAccessDenied;
  if (replacing) {
    if (source.kind == Resolved::kDirectory ||
        (target.kind == Resolved::kDirectory && !target.link) ||
        SharingRefuses(target.host, false, false, 0, true))
      return kErrorAccessDenied;
  }
  if (SharingRefuses(source.host, false, false, 0, true)) return kErrorSharingViolation;
  const fs::path destination = same ? target.host.parent_path() / target.name : target.host;
  int result = 0;
  if (replacing || same) {
    result = ::rename(source.host.c_str(), destination.c_str());
  } else {
    result =
        ::renameat2(AT_FDCWD, source.host.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE);
    // A Linux file system without the flag: the target was missing a moment ago.
    if (result != 0 && (errno == EINVAL || errno == ENOSYS))
      result = ::rename(source.host.c_str(), destination.c_str());
  }
  if (result == 0) return 0;
  return errno == EEXIST || errno == ENOTEMPTY ? kErrorAlreadyExists : WindowsError(errno);
}

std::uint32_t FileSystem::FindFirst(std::uint32_t handle, std::string_view pattern,
                                    FoundEntry* first) {
  const std::size_t slash = pattern.find_last_of("\\/");
  const std::string folder(slash == std::string_view::npos ? "." : pattern.substr(0, slash + 1));
  const std::u16string name_pattern =
      common::Utf8ToUtf16(slash == std::string_view::npos ? pattern : pattern.substr(slash + 1));
  const Resolved r = Resolve(folder);
  if (r.error != 0) return r.error == kErrorFileNotFound ? kErrorPathNotFound : r.error;
  if (r.kind == Resolved::kFile) return kErrorDirectory;
  if (r.kind != Resolved::kDirectory) return kErrorPathNotFound;

  std::vector<FoundEntry> entries;
  std::vector<std::string> parts;
  Below(folder, windows_cwd_, &parts);
  if (!r.host.empty()) {
    DIR* dir = ::opendir(r.host.c_str());
    if (dir == nullptr) return errno == ENOENT ? kErrorPathNotFound : kErrorAccessDenied;
    while (const dirent* d = ::readdir(dir)) {
      const std::string name = d->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      if (::lstat((fs::path(r.host) / name).c_str(), &st) != 0 && errno == EACCES) {
        // A folder that may be read but not searched (mode 644): Wine
        // refuses to list it, as Windows does a folder it may not traverse.
        ::closedir(dir);
        return kErrorAccessDenied;
      }
      if (auto e = DiskEntry(r.host, name)) entries.push_back(std::move(*e));
    }
    ::closedir(dir);
  }
  // Added files and the folders they make, over what is on disk by the same
  // name.
  const std::string key = Key(parts, parts.size());
  const std::string prefix = key.empty() ? "" : key + "/";
  for (auto it = added_.lower_bound(prefix); it != added_.end() && it->first.starts_with(prefix);
       ++it) {
    const std::string rest = it->first.substr(prefix.size());
    const std::size_t end = rest.find('/');
    FoundEntry e;
    e.name = common::Utf8ToUtf16(rest.substr(0, end));
    e.attributes = end == std::string::npos ? kFileAttributeArchive | kFileAttributeReadOnly
                                            : kFileAttributeDirectory;
    e.size = end == std::string::npos ? it->second.size() : 0;
    std::erase_if(entries, [&](const FoundEntry& other) {
      return common::AsciiLowered(common::Utf16ToUtf8(other.name)) == rest.substr(0, end);
    });
    entries.push_back(std::move(e));
  }
  std::erase_if(entries, [&](const FoundEntry& e) { return !Matches(e.name, name_pattern); });
  auto upper = [](std::u16string name) {
    for (char16_t& c : name) c = common::AsciiUpper(c);
    return name;
  };
  std::sort(entries.begin(), entries.end(), [&](const FoundEntry& a, const FoundEntry& b) {
    return upper(a.name) < upper(b.name);
  });
  // Every folder but a drive's root holds "." and "..".
  const std::optional<WindowsPath> absolute = Absolute(folder, windows_cwd_);
  if (absolute && !absolute->parts.empty()) {
    for (const char16_t* dots : {u"..", u"."}) {
      if (!Matches(dots, name_pattern)) continue;
      FoundEntry e;
      e.name = dots;
      e.attributes = kFileAttributeDirectory;
      entries.insert(entries.begin(), std::move(e));
    }
  }
  if (entries.empty()) return kErrorFileNotFound;
  *first = entries.front();
  searches_[handle] = Search{std::move(entries), 1};
  return 0;
}

std::uint32_t FileSystem::FindNext(std::uint32_t handle, FoundEntry* next) {
  auto it = searches_.find(handle);
  if (it == searches_.end()) return kErrorInvalidHandle;
  Search& search = it->second;
  if (search.next >= search.entries.size()) return kErrorNoMoreFiles;
  *next = search.entries[search.next++];
  return 0;
}

bool FileSystem::FindClose(std::uint32_t handle) { return searches_.erase(handle) != 0; }

void FileSystem::Open(std::uint32_t stream, OpenFile file) { open_[stream] = std::move(file); }

OpenFile* FileSystem::Find(std::uint32_t stream) {
  auto it = open_.find(stream);
  return it == open_.end() ? nullptr : &it->second;
}

void FileSystem::Close(std::uint32_t stream) { open_.erase(stream); }

void FileSystem::WriteConsole(int fd, std::string_view bytes) {
  console_.append(bytes);
  (fd == 2 ? stderr_ : stdout_).append(bytes);
}

OpenFile* FileSystem::FindDescriptor(int fd) {
  for (auto& [stream, f] : open_)
    if (f.fd == fd) return &f;
  return nullptr;
}

}  // namespace hostsim

// Implements platform.h natively: the file system through the POSIX calls,
// each path as it is; the code pages as Windows reads them (common/code_page.h).
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/code_page.h"
#include "datcheck/platform.h"

namespace datcheck::platform {
namespace {

// The kind of error: one of those datcheck words alike in both builds, else
// strerror's words.
SystemError ErrorOf(int error) {
  const std::uint32_t code = static_cast<std::uint32_t>(error);
  switch (error) {
    case ENOENT:
      return {ErrorKind::kNotFound, code, {}};
    case EACCES:
    case EPERM:
      return {ErrorKind::kAccessDenied, code, {}};
    case EEXIST:
      return {ErrorKind::kAlreadyExists, code, {}};
    case ENOSPC:
      return {ErrorKind::kDiskFull, code, {}};
    default:
      return {ErrorKind::kOther, code, std::strerror(error)};
  }
}

// step failed; errno says why.
ChangeError Failed(Step step) { return {step, ErrorOf(errno)}; }

ChangeGate change_gate = nullptr;

// The test's gate lets the change go on; else errno says why not.
bool MayChange(const char* change, const std::string& path) {
  if (change_gate == nullptr || change_gate(change, path)) return true;
  errno = EIO;
  return false;
}

// Makes the folder's entries (a new name, a rename) durable.
bool SyncFolder(const std::string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // a file system that cannot
  ::close(fd);
  return ok;
}

}  // namespace

void SetChangeGate(ChangeGate gate) { change_gate = gate; }

std::FILE* OpenForReading(const std::string& path) { return std::fopen(path.c_str(), "rb"); }

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsPipeOrDevice(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool CreateNewFile(const std::string& path, std::string_view bytes, ChangeError* error) {
  // O_EXCL: fails on anything already there, a link included.
  const int fd = MayChange("create", path)
                     ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)
                     : -1;
  if (fd < 0) {
    *error = Failed(Step::kCreate);
    return false;
  }
  bool ok = true;
  while (ok && !bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ok = ok && ::fsync(fd) == 0;
  if (!ok) *error = Failed(Step::kWrite);
  if (::close(fd) != 0 && ok) {
    *error = Failed(Step::kWrite);
    ok = false;
  }
  if (!ok) ::unlink(path.c_str());
  return ok;
}

bool KeepCopy(const std::string& path, const std::string& copy, std::string_view bytes,
              ChangeError* error) {
  if (!MayChange("keep", copy)) {
    *error = Failed(Step::kCreate);
    return false;
  }
  // link() takes a link at path as it is, as a second name of the link.
  if (::link(path.c_str(), copy.c_str()) == 0) {
    if (SyncFolder(copy)) return true;
    *error = Failed(Step::kWrite);
    ::unlink(copy.c_str());
    return false;
  }
  if (errno == EEXIST) {
    *error = Failed(Step::kCreate);
    return false;
  }
  if (!CreateNewFile(copy, bytes, error)) return false;  // a file system without hard links
  if (SyncFolder(copy)) return true;
  *error = Failed(Step::kWrite);
  ::unlink(copy.c_str());
  return false;
}

bool Replace(const std::string& from, const std::string& to, ChangeError* error) {
  if (MayChange("replace", to) && ::rename(from.c_str(), to.c_str()) == 0) {
    // Done whatever the folder's sync says: to holds the new file now.
    SyncFolder(to);
    return true;
  }
  *error = Failed(Step::kRename);
  return false;
}

bool MayReplace(const std::string& path, SystemError* why) {
  // AT_EACCESS: as the process's own rights decide, not its real user's.
  if (::faccessat(AT_FDCWD, FolderOf(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
  *why = {ErrorKind::kFolderNotWritable, static_cast<std::uint32_t>(errno), std::strerror(errno)};
  return false;
}

bool RenameNew(const std::string& from, const std::string& to, ChangeError* error) {
  if (!MayChange("rename", to)) {
    *error = Failed(Step::kRename);
    return false;
  }
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system without the flag: a second name, then the first one gone.
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (::unlink(from.c_str()) == 0) return true;
      const int saved = errno;
      ::unlink(to.c_str());
      errno = saved;
    }
  }
  *error = Failed(Step::kRename);
  return false;
}

void RemoveFile(const std::string& path) {
  if (MayChange("remove", path)) ::unlink(path.c_str());
}

namespace {

// Why a folder cannot be listed: what is there is no folder, or as any call.
SystemError ListingError(int error) {
  if (error == ENOTDIR) return {ErrorKind::kNotAFolder, static_cast<std::uint32_t>(error), {}};
  return ErrorOf(error);
}

}  // namespace

bool ListFolder(const std::string& folder, const std::function<void(const FolderEntry&)>& visit,
                SystemError* why) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) {
    *why = ListingError(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *why = ListingError(ENOTDIR);
    return false;
  }
  // A folder that may be read but not searched (mode 644) lists its names,
  // but nothing in it can be opened: Windows (Wine) refuses to list it.
  if (::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) != 0 && errno == EACCES) {
    *why = ListingError(EACCES);
    return false;
  }
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    *why = ListingError(errno);
    return false;
  }
  const int fd = ::dirfd(dir);
  FolderEntry entry;  // one for all, its name's room kept
  while (const dirent* d = ::readdir(dir)) {
    const char* name = d->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    entry.name = name;
    entry.size = kSizeUnknown;
    // The type readdir gives is enough for a file or a folder; a link, or a
    // file system that gives none, is looked up.
    if (d->d_type == DT_REG) {
      entry.kind = EntryKind::kFile;
    } else if (d->d_type == DT_DIR) {
      entry.kind = EntryKind::kFolder;
    } else if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
      struct stat found;
      if (::fstatat(fd, name, &found, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const bool link = S_ISLNK(found.st_mode);
      if (link && ::fstatat(fd, name, &found, 0) != 0) continue;  // leads nowhere
      if (S_ISDIR(found.st_mode)) {
        entry.kind = link ? EntryKind::kFolderLink : EntryKind::kFolder;
      } else if (S_ISREG(found.st_mode)) {
        entry.kind = EntryKind::kFile;
        entry.size = static_cast<std::uint64_t>(found.st_size);
      } else {
        continue;
      }
    } else {
      continue;  // a device, FIFO, socket
    }
    visit(entry);
  }
  ::closedir(dir);
  return true;
}

namespace {

// Appends what fd holds to bytes until they number count or the file ends:
// in steps of what bytes has room for, else 64 KiB. False on an error.
bool ReadUpTo(int fd, std::size_t count, std::vector<std::uint8_t>* bytes) {
  while (bytes->size() < count) {
    const std::size_t at = bytes->size();
    const std::size_t room = bytes->capacity() > at ? bytes->capacity() - at : std::size_t{1} << 16;
    bytes->resize(at + std::min(room, count - at));
    const ssize_t n = ::read(fd, bytes->data() + at, bytes->size() - at);
    bytes->resize(at + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n == 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
  return true;
}

// Hands see what fd holds from where it stands to its end, keeping it in
// bytes while they number no more than limit + 1. False on an error.
bool ReadToEnd(int fd, std::uint64_t limit, std::vector<std::uint8_t>* bytes,
               const std::function<void(std::string_view)>& see) {
  see(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    see(std::string_view(chunk, static_cast<std::size_t>(n)));
    if (bytes->size() <= limit)
      bytes->insert(bytes->end(), chunk,
                    chunk + static_cast<std::size_t>(std::min<std::uint64_t>(
                                static_cast<std::uint64_t>(n), limit + 1 - bytes->size())));
  }
}

FileRead ReadOpen(int fd, std::uint64_t limit, std::vector<std::uint8_t>* bytes,
                  std::string_view start, const std::function<void(std::string_view)>& see) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return FileRead::kCannotRead;
  if (S_ISDIR(st.st_mode)) return FileRead::kFolder;
  if (!S_ISREG(st.st_mode)) return FileRead::kDevice;
  if (!see && static_cast<std::uint64_t>(st.st_size) > limit) return FileRead::kTooLarge;
  if (!ReadUpTo(fd, start.size(), bytes)) return FileRead::kCannotRead;
  if (bytes->size() != start.size() || !std::equal(start.begin(), start.end(), bytes->begin()))
    return FileRead::kOtherStart;
  if (see) {
    if (!ReadToEnd(fd, limit, bytes, see)) return FileRead::kCannotRead;
  } else {
    // One byte past the size: a file that grew meanwhile is read on.
    bytes->reserve(static_cast<std::size_t>(st.st_size) + 1);
    if (!ReadUpTo(fd, static_cast<std::size_t>(limit) + 1, bytes)) return FileRead::kCannotRead;
  }
  return bytes->size() > limit ? FileRead::kTooLarge : FileRead::kRead;
}

}  // namespace

FileRead ReadWholeFile(const std::string& path, std::uint64_t limit,
                       std::vector<std::uint8_t>* bytes, int* error, std::string_view start,
                       const std::function<void(std::string_view)>& see) {
  bytes->clear();
  // Not blocking: a FIFO put where a file was listed gives nothing at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (error != nullptr) *error = errno;
    return IsFolder(path)         ? FileRead::kFolder
           : IsPipeOrDevice(path) ? FileRead::kDevice
                                  : FileRead::kCannotOpen;
  }
  const FileRead read = ReadOpen(fd, limit, bytes, start, see);
  if (error != nullptr) *error = errno;
  ::close(fd);
  if (read != FileRead::kRead) bytes->clear();
  return read;
}

std::uint64_t Milliseconds() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

std::uint32_t AnsiCodePage() { return kDefaultAnsiCodePage; }

bool DecodeCodePage(std::uint32_t code_page, std::string_view bytes, std::u16string* text) {
  return common::CodePageToUtf16(code_page, bytes, true, text);
}

bool EncodeCodePage(std::uint32_t code_page, std::u16string_view text, std::string* bytes) {
  return common::Utf16ToCodePage(code_page, text, bytes);
}

}  // namespace datcheck::platform

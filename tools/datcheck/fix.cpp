#include "fix.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/file_closer.h"
#include "platform.h"

namespace datcheck {
namespace {

constexpr char kOriginalEnding[] = ".orig";
constexpr char kNewEnding[] = ".datcheck-new";

FixResult Refused(std::string why) {
  FixResult r;
  r.why = std::move(why);
  return r;
}

bool ReadWhole(const std::string& path, std::string* bytes, std::string* why) {
  if (platform::IsFolder(path)) {
    *why = std::string("it is ") + platform::kFolderNotFile;
    return false;
  }
  common::FileCloser closer(std::fopen(platform::OpenablePath(path).c_str(), "rb"));
  if (closer.file == nullptr) {
    *why = std::string("cannot open it: ") + std::strerror(errno);
    return false;
  }
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, closer.file)) > 0) {
    if (bytes->size() + n > kFixMaxBytes) {
      *why = "it is larger than " + std::to_string(kFixMaxBytes >> 20) +
             " MiB, too large for a settings file";
      return false;
    }
    bytes->append(chunk, n);
  }
  if (std::ferror(closer.file)) {
    *why = std::string("cannot read it: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// The bytes the plug-in of kind reads, from bytes in encoding; false with
// nothing to fix (why empty) or when it cannot be done (why says why).
bool Convert(const std::string& bytes, const FileEncoding& encoding, FileKind kind,
             std::string* out, Encoding* to, std::string* why) {
  const bool big_endian = encoding.encoding == Encoding::kUtf16Be;
  switch (encoding.encoding) {
    case Encoding::kUtf16Le:
    case Encoding::kUtf16Be:
      *to = kind == FileKind::kNames ? Encoding::kUtf8 : Encoding::kWindows1252;
      return kind == FileKind::kNames ? Utf16ToUtf8File(bytes, big_endian, out, why)
                                      : Utf16ToWindows1252File(bytes, big_endian, out, why);
    case Encoding::kWindows1252:
      if (kind == FileKind::kSeason) return false;  // single-byte text already
      *to = Encoding::kUtf8;
      *out = Windows1252ToUtf8File(bytes);
      return true;
    case Encoding::kUtf8Mark:
      if (kind == FileKind::kNames) return false;  // the reader skips the mark
      *to = Encoding::kUtf8;
      *out = bytes.substr(3);
      return true;
    case Encoding::kMixed:
      if (kind == FileKind::kSeason) return false;
      *why = "it is part UTF-8 and part another encoding, and converting it would garble one part";
      return false;
    case Encoding::kBinary:
      if (kind == FileKind::kSeason) return false;
      *why = "it is not a text file (it holds NUL or other control codes)";
      return false;
    case Encoding::kUtf8:
      break;
  }
  return false;
}

}  // namespace

FixResult FixFile(const std::string& path, FileKind kind) {
  std::string bytes, why;
  if (!ReadWhole(path, &bytes, &why)) return Refused(why);
  FixResult result;
  result.from = DetectEncoding(bytes);
  std::string fixed;
  if (!Convert(bytes, result.from, kind, &fixed, &result.to, &why)) {
    if (!why.empty()) return Refused(why);
    result.outcome = FixOutcome::kNothingToFix;
    return result;
  }

  const std::string original = path + kOriginalEnding, fresh = path + kNewEnding;
  if (platform::Exists(original))
    return Refused(original + " already exists (move it away, then try again)");
  if (!platform::CreateNewFile(fresh, fixed, &why)) return Refused(why);
  if (!platform::RenameNew(path, original, &why)) {
    platform::RemoveFile(fresh);
    return Refused(why);
  }
  if (!platform::RenameNew(fresh, path, &why)) {
    std::string ignored;
    platform::RenameNew(original, path, &ignored);  // puts the original back
    platform::RemoveFile(fresh);
    return Refused(why);
  }
  result.outcome = FixOutcome::kFixed;
  result.original = original;
  return result;
}

}  // namespace datcheck

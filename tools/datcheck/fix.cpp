#include "fix.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/file_closer.h"
#include "platform.h"

namespace datcheck {
namespace {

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
  common::FileCloser closer(platform::OpenForReading(path));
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

// The text the plug-in of kind reads, from bytes in encoding: its characters
// in the plug-in's encoding, line ends and all else as they are; false when
// it cannot be done (why says why).
bool Convert(std::string_view bytes, const FileEncoding& encoding, FileKind kind, std::string* out,
             FixResult* r) {
  const bool big_endian = encoding.encoding == Encoding::kUtf16Be;
  const bool names = kind == FileKind::kNames;
  switch (encoding.encoding) {
    case Encoding::kUtf16Le:
    case Encoding::kUtf16Be:
      return names ? Utf16ToUtf8File(bytes, big_endian, out, &r->why)
                   : Utf16ToWindows1252File(bytes, big_endian, out, &r->why, &r->replaced);
    case Encoding::kWindows1252:
      *out = names ? Windows1252ToUtf8File(bytes) : std::string(bytes);
      return true;
    case Encoding::kMixed:
    case Encoding::kBinary:
      if (names) {
        r->why = encoding.encoding == Encoding::kMixed
                     ? "it is part UTF-8 and part another encoding, and converting it would "
                       "garble one part"
                     : "it is not a text file (it holds NUL or other control codes)";
        return false;
      }
      break;
    case Encoding::kUtf8:
    case Encoding::kUtf8Mark:
      break;
  }
  // The names reader skips a leading mark; to the season readers it is part
  // of line 1's first field.
  r->mark_removed = !names && bytes.starts_with(kUtf8Mark);
  *out = bytes.substr(r->mark_removed ? kUtf8Mark.size() : 0);
  return true;
}

}  // namespace

FixResult PlanFix(std::string_view bytes, FileKind kind, std::string* fixed) {
  FixResult result;
  result.from = DetectEncoding(bytes);
  std::string text;
  if (!Convert(bytes, result.from, kind, &text, &result)) return Refused(result.why);
  *fixed = result.from.encoding == Encoding::kBinary ? text : WithLineFeeds(text);
  result.line_ends = fixed->size() - text.size();
  if (*fixed == bytes) {
    result.outcome = FixOutcome::kNothingToFix;
    return result;
  }
  // What the plug-in reads: UTF-8, single bytes (which a season file without
  // characters beyond ASCII, or with UTF-8 in its remarks, is as well).
  const bool names = kind == FileKind::kNames;
  switch (result.from.encoding) {
    case Encoding::kUtf16Le:
    case Encoding::kUtf16Be:
    case Encoding::kWindows1252:
      result.to = names ? Encoding::kUtf8 : Encoding::kWindows1252;
      break;
    default:
      result.to = names ? result.from.encoding : DetectEncoding(*fixed).encoding;
      break;
  }
  result.outcome = FixOutcome::kFixed;
  return result;
}

FixResult FixFile(const std::string& path, FileKind kind) {
  std::string bytes, why, fixed;
  if (!ReadWhole(path, &bytes, &why)) return Refused(why);
  FixResult result = PlanFix(bytes, kind, &fixed);
  if (result.outcome != FixOutcome::kFixed) return result;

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
  result.original = original;
  return result;
}

}  // namespace datcheck

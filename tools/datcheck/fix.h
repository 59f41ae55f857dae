// datcheck --fix: rewrites a settings file in the encoding its plug-in reads,
// changing nothing but the encoding and the byte-order mark, and keeps the
// original beside it as FILE.orig.
#pragma once

#include <string>

#include "check.h"
#include "encoding.h"

namespace datcheck {

enum class FixOutcome : std::uint8_t {
  kFixed,
  kNothingToFix,  // already in the encoding the plug-in reads: nothing written
  kRefused,       // nothing changed; why says why
};

struct FixResult {
  FixOutcome outcome = FixOutcome::kRefused;
  FileEncoding from;              // what the file was saved as (kFixed, kNothingToFix)
  Encoding to = Encoding::kUtf8;  // kFixed: what it is saved as now
  std::string original;           // kFixed: where the original is kept
  std::string why;                // kRefused
};

// The largest file --fix takes; settings files are a few kilobytes.
inline constexpr std::size_t kFixMaxBytes = 16 << 20;

// Rewrites the file at path (UTF-8) as its plug-in reads it:
// reservenames.dat from UTF-16 or Windows-1252 to UTF-8 without a mark;
// season.dat from UTF-16 to Windows-1252, or from UTF-8 with a mark to the
// same bytes without it. Refused, with nothing changed: a file that is part
// UTF-8 and part not, or no text, or UTF-16 that does not decode (or, for
// season.dat, holds a character Windows-1252 lacks); path + ".orig" exists
// (anything there, a link included); the new file or a rename fails. The new
// bytes go to path + ".datcheck-new", created afresh, which then takes the
// file's place, so the file is never half-written: path is renamed to
// path.orig and the new file to path, each only where nothing is yet.
FixResult FixFile(const std::string& path, FileKind kind);

}  // namespace datcheck

// datcheck --fix: rewrites a settings file as its plug-in reads it, changing
// nothing but the encoding, the byte-order mark and line ends of a carriage
// return alone, and keeps the original beside it as FILE.orig.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "encoding.h"

namespace datcheck {

enum class FixOutcome : std::uint8_t {
  kFixed,
  kNothingToFix,  // already as the plug-in reads it: nothing written
  kRefused,       // nothing changed; why says why
};

struct FixResult {
  FixOutcome outcome = FixOutcome::kRefused;
  FileEncoding from;               // what the file was saved as (kFixed, kNothingToFix)
  Encoding to = Encoding::kUtf8;   // kFixed: what it is saved as now
  std::string original;            // kFixed: where the original is kept
  std::string why;                 // kRefused
  std::uint32_t code_page = 1252;  // the code page "ANSI" is read and written in
  // kFixed: what changed besides the encoding.
  bool mark_removed = false;
  std::uint64_t line_ends = 0;     // carriage returns alone, now CR LF
  std::vector<Replaced> replaced;  // characters the code page lacks, now '?'
};

// The largest file --fix takes; settings files are a few kilobytes.
inline constexpr std::size_t kFixMaxBytes = 16 << 20;

// What --fix makes of a file's bytes, without writing anything: the outcome,
// and for kFixed the new bytes in fixed. reservenames.dat: from UTF-16 or
// "ANSI" in code_page to UTF-8 without a mark (a mark of a UTF-8 file stays:
// the reader skips it); season.dat: from UTF-16 to code_page, a character it
// lacks replaced (the season plug-ins read only the key, white space and
// digits, all ASCII, so a replaced character is never part of what they
// take), and a leading UTF-8 mark removed, whatever follows it. Then, for
// both, every carriage return alone that ends a line in an editor gets a
// line feed after it. Refused: a names file that is part UTF-8 and part not,
// or no text; UTF-16 that does not decode; "ANSI" bytes that are no text in
// code_page, or that look like another code page's (unless --codepage chose
// it: then the player has looked).
FixResult PlanFix(std::string_view bytes, FileKind kind, const CodePage& code_page,
                  std::string* fixed);

// Rewrites the file at path (UTF-8) as PlanFix says. Refused, with nothing
// changed, also when the file cannot be read or is larger than kFixMaxBytes,
// when path + ".orig" exists (anything there, a link included), or when the
// new file or a rename fails. The new bytes go to path + ".datcheck-new",
// created afresh, which then takes the file's place, so the file is never
// half-written: path is renamed to path.orig and the new file to path, each
// only where nothing is yet.
FixResult FixFile(const std::string& path, FileKind kind, const CodePage& code_page);

// Where --fix keeps the original.
inline constexpr char kOriginalEnding[] = ".orig";

}  // namespace datcheck

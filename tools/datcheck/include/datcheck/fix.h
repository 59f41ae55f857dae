// datcheck --fix: rewrites a settings file as its plug-in reads it, changing
// nothing but the encoding, the byte-order mark and line ends of a carriage
// return alone, and keeps the original beside it as FILE.orig.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datcheck/encoding.h"
#include "datcheck/settings.h"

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
  // Characters an editor does not show at the start of a line, taken out.
  std::uint64_t invisible_removed = 0;
};

// The largest file --fix takes; settings files are a few kilobytes.
inline constexpr std::size_t kFixMaxBytes = 16 << 20;
// Why --fix refuses a larger one.
std::string TooLargeToFix();

// What --fix makes of a file's bytes, without writing anything: the outcome,
// and for kFixed the new bytes in fixed. reservenames.dat: from UTF-16 or
// "ANSI" in code_page to UTF-8 without a mark (a mark of a UTF-8 file stays:
// the reader skips it); season.dat: from UTF-16 to code_page, a character it
// lacks replaced (the season plug-ins read only the key, white space and
// digits, all ASCII, so a replaced character is never part of what they
// take), and a leading UTF-8 mark removed where it hides the key. Then, for
// both, every carriage return alone that ends a line in an editor gets a
// line feed after it, and characters an editor does not show (a no-break or
// zero-width space, a byte-order mark) among the white space at the start of
// a line are taken out. Refused: a names file that is part UTF-8 and part
// not, or no text; UTF-16 that does not decode; "ANSI" bytes that are no
// text in code_page, or that look like another code page's (unless
// --codepage chose it: then the player has looked).
FixResult PlanFix(std::string_view bytes, FileKind kind, const CodePage& code_page,
                  std::string* fixed);

// Rewrites the file at path (UTF-8) as PlanFix says. Refused, with nothing
// changed, also when the file cannot be read or is larger than kFixMaxBytes,
// when path + ".orig" exists (anything there, a link included), when the
// folder may not be written (platform::MayReplace), or when a step fails.
// The steps: the new bytes go to a file of their own (path +
// ".datcheck-new", or with "-2", "-3"... after it where that is taken),
// created afresh; the original gets the second name path.orig (a hard link,
// or a copy); then the new file takes path's place in one replacing rename.
// path is never absent nor half-written: a stop between two steps leaves it
// the original, and after the last it is the new file. When the replacing
// rename fails the new file and path.orig are removed again (and the
// original put back at path, should it be gone).
FixResult FixFile(const std::string& path, FileKind kind, const CodePage& code_page);

// Where --fix keeps the original.
inline constexpr char kOriginalEnding[] = ".orig";

}  // namespace datcheck

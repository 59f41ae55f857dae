#include "datcheck/fix.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/file_closer.h"
#include "common/text.h"
#include "datcheck/file_errors.h"
#include "datcheck/platform.h"
#include "datcheck/printable.h"

namespace datcheck {
namespace {

constexpr char kNewEnding[] = ".datcheck-new";

// How a player tells datcheck the code page an "ANSI" file is saved in.
constexpr char kNameTheCodePage[] =
    "name the code page it is saved in with --codepage N (1250 Central European, 1251 "
    "Cyrillic, 1252 Western, 1253 Greek, 1254 Turkish, 932 Japanese, 936 Simplified Chinese, "
    "949 Korean, 950 Traditional Chinese...), and look at the names it shows";
// How many names FILE.datcheck-new, FILE.datcheck-new-2, ... --fix tries for
// the new bytes.
constexpr int kNewNames = 100;

FixResult Refused(std::string why) {
  FixResult r;
  r.why = std::move(why);
  return r;
}

}  // namespace

std::string TooLargeToFix() {
  return "it is larger than " + std::to_string(kFixMaxBytes >> 20) +
         " MiB, too large for a settings file";
}

namespace {

bool ReadWhole(const std::string& path, std::string* bytes, std::string* why) {
  std::vector<std::uint8_t> read;
  int error = 0;
  const platform::FileRead whole = platform::ReadWholeFile(path, kFixMaxBytes, &read, &error);
  if (whole == platform::FileRead::kRead) {
    bytes->assign(read.begin(), read.end());
    return true;
  }
  *why = whole == platform::FileRead::kTooLarge ? TooLargeToFix() : NotReadWhy(whole, error, true);
  return false;
}

std::uint64_t WithoutInvisibleLeads(std::string* text, bool single_byte);

// The text the plug-in of kind reads, from bytes in encoding: its characters
// in the plug-in's encoding, line ends and all else as they are; false when
// it cannot be done (why says why).
bool Convert(std::string_view bytes, const FileEncoding& encoding, bool chosen, FileKind kind,
             std::string* out, FixResult* r) {
  const bool big_endian = encoding.encoding == Encoding::kUtf16Be;
  const bool names = kind == FileKind::kNames;
  switch (encoding.encoding) {
    case Encoding::kUtf16Le:
    case Encoding::kUtf16Be: {
      if (names) return Utf16ToUtf8File(bytes, big_endian, out, &r->why);
      // What an editor does not show at the start of a line goes before the
      // code page, where it would become a '?' glued to the key.
      std::string utf8;
      if (!Utf16ToUtf8File(bytes, big_endian, &utf8, &r->why)) return false;
      r->invisible_removed = WithoutInvisibleLeads(&utf8, false);
      Utf16TextToCodePage(common::Utf8ToUtf16(utf8), encoding.code_page, out, &r->replaced);
      return true;
    }
    case Encoding::kAnsi:
      if (!names) {
        *out = std::string(bytes);
        return true;
      }
      if (encoding.doubt == AnsiDoubt::kLooksLikeAnother && !chosen) {
        r->why = "in code page " + CodePageName(encoding.code_page) + " line " +
                 std::to_string(encoding.doubt_line) + " reads \"" + encoding.doubt_word +
                 "\", which looks like letters of another code page; if that reads right, "
                 "say so with --codepage " +
                 std::to_string(encoding.code_page) + ", else " + kNameTheCodePage;
        return false;
      }
      if (AnsiToUtf8File(bytes, encoding, out, &r->why)) return true;
      r->why += ": it is likely saved in another code page; ";
      r->why += kNameTheCodePage;
      return false;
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
  // of line 1's first field, which hides a key there (before a remark it
  // does no harm and stays).
  r->mark_removed =
      !names && bytes.starts_with(kUtf8Mark) && StartsWithSeasonKey(bytes.substr(kUtf8Mark.size()));
  *out = bytes.substr(r->mark_removed ? kUtf8Mark.size() : 0);
  return true;
}

// Takes out of text every character an editor does not show (InvisibleAt)
// among the white space at the start of a line, where it hides a key or a
// keyword from the readers; a mark at the very start of the file is the
// file's own and stays. Returns how many it took out.
std::uint64_t WithoutInvisibleLeads(std::string* text, bool single_byte) {
  std::string out;
  std::uint64_t removed = 0;
  bool line_start = true;
  for (std::size_t i = 0; i < text->size();) {
    const char c = (*text)[i];
    if (i == 0 && std::string_view(*text).starts_with(kUtf8Mark)) {
      out += kUtf8Mark;
      i += kUtf8Mark.size();
      continue;
    }
    char32_t invisible = 0;
    const std::size_t n =
        line_start ? InvisibleAt(std::string_view(*text).substr(i), &invisible, single_byte) : 0;
    if (n != 0) {
      ++removed;
      i += n;
      continue;
    }
    line_start =
        c == '\n' || (line_start && (c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'));
    out += c;
    ++i;
  }
  if (removed != 0) *text = std::move(out);
  return removed;
}

}  // namespace

FixResult PlanFix(std::string_view bytes, FileKind kind, const CodePage& code_page,
                  std::string* fixed) {
  FixResult result;
  result.code_page = code_page.number;
  result.from = DetectEncoding(bytes, code_page.number);
  std::string text;
  if (!Convert(bytes, result.from, code_page.chosen, kind, &text, &result)) {
    FixResult refused = Refused(result.why);
    refused.code_page = code_page.number;
    return refused;
  }
  const bool binary = result.from.encoding == Encoding::kBinary;
  *fixed = binary ? text : WithLineFeeds(text);
  result.line_ends = fixed->size() - text.size();
  if (!binary)
    result.invisible_removed +=
        WithoutInvisibleLeads(fixed, kind == FileKind::kSeason && IsSingleByteAnsi(result.from));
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
    case Encoding::kAnsi:
      result.to = names ? Encoding::kUtf8 : Encoding::kAnsi;
      break;
    default:
      result.to = names ? result.from.encoding : DetectEncoding(*fixed, code_page.number).encoding;
      break;
  }
  result.outcome = FixOutcome::kFixed;
  return result;
}

FixResult FixFile(const std::string& path, FileKind kind, const CodePage& code_page) {
  std::string bytes, why, fixed;
  if (!ReadWhole(path, &bytes, &why)) return Refused(why);
  FixResult result = PlanFix(bytes, kind, code_page, &fixed);
  if (result.outcome != FixOutcome::kFixed) return result;

  const std::string original = path + kOriginalEnding;
  if (platform::Exists(original))
    return Refused(original + " already exists (move it away, then try again)");
  if (platform::SystemError refusal; !platform::MayReplace(path, &refusal))
    return Refused(ErrorText(refusal));
  // The new bytes under a name of their own: a leftover of an earlier --fix
  // that was stopped is left as it is.
  std::string fresh = path + kNewEnding;
  for (int n = 2; platform::Exists(fresh) && n <= kNewNames; ++n)
    fresh = path + kNewEnding + "-" + std::to_string(n);
  platform::ChangeError error;
  if (!platform::CreateNewFile(fresh, fixed, &error)) return Refused(ChangeFailed(error, fresh));
  if (!platform::KeepCopy(path, original, bytes, &error)) {
    platform::RemoveFile(fresh);
    return Refused(ChangeFailed(error, original));
  }
  // The one step that changes FILE: before it FILE is the original, after it
  // the new file, and never absent.
  if (!platform::Replace(fresh, path, &error)) {
    const std::string why_not = ChangeFailed(error, fresh, path);
    platform::RemoveFile(fresh);
    platform::ChangeError ignored;
    if (platform::Exists(path))
      platform::RemoveFile(original);  // FILE is the original still
    else
      platform::RenameNew(original, path, &ignored);  // puts the original back
    return Refused(why_not);
  }
  result.original = original;
  return result;
}

}  // namespace datcheck

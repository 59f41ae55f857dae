/*
 * Works out how a settings file's bytes are encoded, and makes the conversions that --fix writes.
 * FeedEncodingScan reads the bytes once, in any number of pieces. It keeps counts, the first three
 * bytes, a running UTF-8 decoder state (DecodeUtf8) and the current run of CRs in an EncodingScan.
 * EncodingOf then decides from that state alone, in this order: a UTF-16 mark, UTF-16 told by its
 * zero bytes, valid UTF-8, and finally binary, Windows-1252 or mixed. Both UTF-16 conversions
 * start from Utf16Units, which drops the mark, pairs the bytes and refuses odd lengths and lone
 * surrogates.
 */
#include "encoding.h"

#include <string_view>

#include "common/text.h"
#include "common/utf8.h"

namespace datcheck {
namespace {

// Bytes no text in Windows-1252 holds: control codes other than the white
// space the readers know, DEL, and the five the code page leaves unassigned.
bool NotText(unsigned char b) {
  // Tab, LF, VT, FF and CR pass as text; every other byte below 0x20, NUL included, does not.
  if (b < 0x20) return b != '\t' && b != '\n' && b != '\v' && b != '\f' && b != '\r';
  return b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

// pending is the number of continuation bytes still wanted, and low..high is the range the next
// one must fall in. The range is taken from the lead for the second byte, then reset to 80..BF.
void DecodeUtf8(EncodingScan& s, unsigned char b) {
  if (s.pending != 0) {
    if (b >= s.low && b <= s.high) {
      s.low = 0x80;
      s.high = 0xBF;
      if (--s.pending == 0) ++s.multibyte;
      return;
    }
    ++s.invalid;  // the sequence breaks off; b starts afresh
    s.pending = 0;
  }
  // After a broken sequence the same byte is judged again as a fresh start, so it may also begin a
  // new sequence.
  if (b < 0x80) return;
  common::Utf8Lead lead{};
  if (!common::Utf8LeadOf(b, &lead)) {
    ++s.invalid;
    return;
  }
  s.pending = lead.continuation_bytes;
  s.low = lead.second_low;
  s.high = lead.second_high;
}

std::uint64_t LineOf(std::u16string_view units, std::size_t index) {
  std::uint64_t line = 1;
  for (std::size_t i = 0; i < index; ++i) line += units[i] == u'\n';
  return line;
}

// The UTF-16 units of bytes after the mark of their byte order, if any.
bool Utf16Units(std::string_view bytes, bool big_endian, std::u16string* units, std::string* why) {
  // Only the mark of the given byte order is dropped; the other one stays and is decoded as a
  // unit.
  if (bytes.starts_with(big_endian ? "\xFE\xFF" : "\xFF\xFE")) bytes.remove_prefix(2);
  if (bytes.size() % 2 != 0) {
    *why = "it has an odd number of bytes, so its last character is cut in half";
    return false;
  }
  units->clear();
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    units->push_back(
        static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first));
  }
  for (std::size_t i = 0; i < units->size(); ++i) {
    const char16_t u = (*units)[i];
    const bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
    // A high surrogate followed by a low one is a valid pair, so the low one is skipped.
    if (high && i + 1 < units->size() && (*units)[i + 1] >= 0xDC00 && (*units)[i + 1] <= 0xDFFF) {
      ++i;
    } else if (high || low) {
      *why = "line " + std::to_string(LineOf(*units, i)) +
             " holds half a character (a surrogate without its partner)";
      return false;
    }
  }
  return true;
}

}  // namespace

void FeedEncodingScan(EncodingScan& scan, std::string_view bytes) {
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    // Three bytes are enough for the UTF-8 mark and both UTF-16 marks.
    if (scan.size < 3) scan.first[scan.size] = b;
    // Zeros are indexed by offset parity: in UTF-16 LE "A\0", the zero sits at odd offset 1.
    if (b == 0) ++scan.zeros[scan.size % 2];
    scan.line_feeds += b == '\n';
    scan.ends_in_line_feed = b == '\n';
    scan.not_text |= NotText(b);
    // When a CR run ends in anything but LF, all its CRs become lone: "a\r\rb" adds 2 and "\r\r\n"
    // adds 0. A run at the very end stays pending and is never counted.
    if (b == '\r') {
      ++scan.carriage_returns;
    } else {
      if (b != '\n') scan.lone_carriage_returns += scan.carriage_returns;
      scan.carriage_returns = 0;
    }
    DecodeUtf8(scan, b);
    ++scan.size;
  }
}

FileEncoding EncodingOf(const EncodingScan& scan) {
  FileEncoding r;
  // For example, "a\nb" has 2 lines, while an empty file has 0.
  r.lines = scan.line_feeds + (scan.size > 0 && !scan.ends_in_line_feed ? 1 : 0);
  const auto starts = [&](std::string_view mark) {
    return scan.size >= mark.size() &&
           std::string_view(reinterpret_cast<const char*>(scan.first), mark.size()) == mark;
  };
  r.mark = true;
  if (starts("\xFF\xFE")) {
    r.encoding = Encoding::kUtf16Le;
    return r;
  }
  if (starts("\xFE\xFF")) {
    r.encoding = Encoding::kUtf16Be;
    return r;
  }
  r.mark = false;
  r.lone_carriage_returns = scan.lone_carriage_returns;
  const std::uint64_t pairs = scan.size / 2;
  for (const int high : {1, 0}) {  // the offset parity of the high bytes: 1 little-endian
    const std::uint64_t zero_high = scan.zeros[high], zero_low = scan.zeros[1 - high];
    // For example, take 100 bytes of ASCII in UTF-16 LE: pairs is 50, zeros[1] is 50 and zeros[0]
    // is 0. Since 100 >= 50 and 0 <= 50, the result is LE.
    if (pairs > 0 && zero_high * 2 >= pairs && zero_low * 16 <= zero_high) {
      r.encoding = high == 1 ? Encoding::kUtf16Le : Encoding::kUtf16Be;
      r.lone_carriage_returns = 0;
      return r;
    }
  }
  r.mark = starts(kUtf8Mark);
  const bool invalid = scan.invalid != 0 || scan.pending != 0;  // a sequence cut by the end
  if (!invalid) {
    r.encoding = r.mark ? Encoding::kUtf8Mark : Encoding::kUtf8;
  } else if (scan.not_text) {
    r.encoding = Encoding::kBinary;
    r.lone_carriage_returns = 0;  // no text, so no lines an editor would show
  } else {
    // The mark counts as UTF-8 beyond ASCII: a mark and then Windows-1252 is mixed.
    r.encoding = scan.multibyte != 0 ? Encoding::kMixed : Encoding::kWindows1252;
  }
  return r;
}

FileEncoding DetectEncoding(std::string_view bytes) {
  EncodingScan scan;
  FeedEncodingScan(scan, bytes);
  return EncodingOf(scan);
}

const char* EncodingName(Encoding encoding) {
  switch (encoding) {
    case Encoding::kUtf8:
      return "UTF-8";
    case Encoding::kUtf8Mark:
      return "UTF-8 with a byte-order mark";
    case Encoding::kUtf16Le:
      return "UTF-16 LE";
    case Encoding::kUtf16Be:
      return "UTF-16 BE";
    case Encoding::kWindows1252:
      return "Windows-1252";
    case Encoding::kMixed:
      return "part UTF-8, part another encoding";
    case Encoding::kBinary:
      return "no text encoding";
  }
  return "";
}

const char* EncodingCode(Encoding encoding) {
  switch (encoding) {
    case Encoding::kUtf8:
      return "utf-8";
    case Encoding::kUtf8Mark:
      return "utf-8-mark";
    case Encoding::kUtf16Le:
      return "utf-16le";
    case Encoding::kUtf16Be:
      return "utf-16be";
    case Encoding::kWindows1252:
      return "windows-1252";
    case Encoding::kMixed:
      return "mixed";
    case Encoding::kBinary:
      return "binary";
  }
  return "";
}

bool Utf16ToUtf8File(std::string_view bytes, bool big_endian, std::string* out, std::string* why) {
  std::u16string units;
  if (!Utf16Units(bytes, big_endian, &units, why)) return false;
  *out = common::Utf16ToUtf8(units);
  return true;
}

bool Utf16ToWindows1252File(std::string_view bytes, bool big_endian, std::string* out,
                            std::string* why, std::vector<Replaced>* replaced) {
  std::u16string units;
  if (!Utf16Units(bytes, big_endian, &units, why)) return false;
  out->clear();
  replaced->clear();
  std::uint64_t line = 1;
  // The count includes the current unit, and LF round-trips, so it is never the character being
  // replaced.
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    line += u == u'\n';
    // A lone surrogate never reads back as itself, so a surrogate pair always ends up in the
    // replacement path.
    const std::string byte = common::Utf16ToCp1252(std::u16string_view(&u, 1));
    // What the code page lacks comes back as something else.
    if (common::Cp1252ToUtf16(byte) == std::u16string_view(&u, 1)) {
      *out += byte;
      continue;
    }
    char32_t c = u;
    // Utf16Units guarantees the low partner exists. For example, D83D DE00 gives 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF) c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    replaced->push_back({line, c});
    *out += kReplacementByte;
  }
  return true;
}

std::string Windows1252ToUtf8File(std::string_view bytes) {
  return common::Utf16ToUtf8(common::Cp1252ToUtf16(bytes));
}

std::string WithLineFeeds(std::string_view bytes) {
  // A run of CRs followed by text other than a line feed, or (in a file
  // that has such a run) by the end of the file.
  const auto run_end = [&](std::size_t i) {
    while (i < bytes.size() && bytes[i] == '\r') ++i;
    return i;
  };
  bool any = false;
  // This first pass only asks whether any lone run exists and stops at the first one. A run at the
  // end of the file does not count here.
  for (std::size_t i = bytes.find('\r'); i != std::string_view::npos && !any;
       i = bytes.find('\r', run_end(i))) {
    const std::size_t end = run_end(i);
    any = end < bytes.size() && bytes[end] != '\n';
  }
  if (!any) return std::string(bytes);
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r') {
      out += bytes[i];
      continue;
    }
    const std::size_t end = run_end(i);
    // Once any lone run exists, a run at the very end is treated as lone too, so "a\rb\r" becomes
    // "a\r\nb\r\n".
    const bool lone = end == bytes.size() || bytes[end] != '\n';
    // Every CR of a lone run gets its own LF: "\r\rb" becomes "\r\n\r\nb".
    for (; i < end; ++i) out += lone ? "\r\n" : "\r";
    // Steps back so that the loop's ++i lands on the byte at end instead of skipping it.
    --i;
  }
  return out;
}

}  // namespace datcheck

#include "datcheck/printable.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/utf8.h"

namespace datcheck {

std::string Printable(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    const auto b = static_cast<unsigned char>(bytes[0]);
    std::size_t n = b >= 0x20 && b < 0x7F ? 1 : (b >= 0x80 ? common::Utf8SequenceLength(bytes) : 0);
    char32_t invisible = 0;
    if (n == 0) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
      out += escaped;
      n = 1;
    } else if (n > 1 && InvisibleAt(bytes, &invisible) == n) {
      out += "<" + CodePointText(invisible) + ">";
    } else {
      out.append(bytes.substr(0, n));
    }
    bytes.remove_prefix(n);
  }
  return out;
}

std::string CodePointText(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

namespace {

// The value of the well-formed UTF-8 character of n bytes at the start of
// bytes.
char32_t Decoded(std::string_view bytes, std::size_t n) {
  const auto b = static_cast<unsigned char>(bytes[0]);
  char32_t c = n == 1 ? b : b & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
  return c;
}

bool IsInvisible(char32_t c) {
  return c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200D) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x2060 || c == 0x3000 || c == 0xFEFF;
}

}  // namespace

std::size_t InvisibleAt(std::string_view bytes, char32_t* c, bool single_byte) {
  if (single_byte && !bytes.empty() && static_cast<unsigned char>(bytes[0]) == 0xA0) {
    *c = 0xA0;
    return 1;
  }
  const std::size_t n = common::Utf8SequenceLength(bytes);
  if (n < 2) return 0;
  const char32_t decoded = Decoded(bytes, n);
  if (!IsInvisible(decoded)) return 0;
  *c = decoded;
  return n;
}

std::string InvisibleName(char32_t c) {
  const char* name = "a Unicode space";
  if (c == 0xA0 || c == 0x202F) name = "a no-break space";
  if (c == 0x200B) name = "a zero-width space";
  if (c == 0x200C || c == 0x200D || c == 0x2060 || c == 0x180E) name = "a zero-width character";
  if (c == 0xFEFF) name = "a byte-order mark";
  return std::string(name) + " (" + CodePointText(c) + ")";
}

std::string CommandPath(std::string_view path) {
  if (path.find_first_of(" &^%") == std::string_view::npos) return std::string(path);
  return "\"" + std::string(path) + "\"";
}

std::string Plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Thousands(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::size_t Utf8Characters(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

namespace {

// What holds two words together at a space: nothing, a quote (only while the
// quoted text fits on a line), or a command or a path (always).
enum class Glue : std::uint8_t { kNone, kQuote, kWhole };

struct Word {
  std::string_view text;
  Glue before = Glue::kNone;  // to the word before it
};

bool IsOption(std::string_view word) { return word.size() > 2 && word.starts_with("--"); }

// The word names a file: it opens a quote, or has a folder separator or a
// dot inside it.
bool PathLike(std::string_view word) {
  const std::size_t dot = word.find('.');
  return word.starts_with('"') || word.find_first_of("\\/") != std::string_view::npos ||
         (dot != std::string_view::npos && dot + 1 < word.size());
}

// Whether text holds a folder separator: a slash, or a backslash that is
// not a byte Printable shows as \xNN.
bool HasSeparator(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '/') return true;
    if (text[i] != '\\') continue;
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    const bool escape =
        i + 3 < text.size() && text[i + 1] == 'x' && hex(text[i + 2]) && hex(text[i + 3]);
    if (!escape) return true;
    i += 3;
  }
  return false;
}

// Whether word, following before_last and last, belongs to the command they
// start: datcheck's options, what an option takes, and the file datcheck is
// given (after datcheck itself or after --as and its kind).
bool InCommand(std::string_view before_last, std::string_view last, std::string_view word) {
  if (IsOption(last)) return true;
  if (last == "datcheck") return IsOption(word) || PathLike(word);
  return before_last == "--as" && PathLike(word);
}

std::vector<Word> Words(std::string_view text, std::span<const std::string> whole) {
  // The spaces that may not break: inside a path of whole, inside quotes (a
  // quoted path never, other quoted text while it fits on a line).
  std::vector<Glue> glue(text.size(), Glue::kNone);
  for (const std::string& path : whole) {
    if (path.empty()) continue;
    for (std::size_t at = text.find(path); at != std::string_view::npos;
         at = text.find(path, at + 1))
      for (std::size_t i = at; i < at + path.size(); ++i) glue[i] = Glue::kWhole;
  }
  for (std::size_t open = text.find('"'); open != std::string_view::npos;) {
    const std::size_t close = std::min(text.find('"', open + 1), text.size());
    const std::string_view quoted = text.substr(open, close - open);
    const Glue keep = HasSeparator(quoted) ? Glue::kWhole : Glue::kQuote;
    for (std::size_t i = open; i < close; ++i)
      if (text[i] == ' ') glue[i] = std::max(glue[i], keep);
    open = close < text.size() ? text.find('"', close + 1) : std::string_view::npos;
  }
  std::vector<Word> words;
  Glue before = Glue::kNone;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t space = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, space - at);
    if (!word.empty()) {
      // A command stays whole: datcheck with its options and its file.
      const std::size_t n = words.size();
      if (n != 0 && InCommand(n > 1 ? words[n - 2].text : "", words[n - 1].text, word))
        before = Glue::kWhole;
      words.push_back({word, words.empty() ? Glue::kNone : before});
      before = Glue::kNone;
    }
    if (space < text.size()) before = std::max(before, glue[space]);
    at = space + 1;
  }
  return words;
}

// The units of one line of text that stay together, in order; a quoted run
// too long for a line of its own breaks at its spaces after all.
void AddRuns(std::string_view text, std::span<const std::string> whole, std::size_t room,
             std::vector<std::string>* runs) {
  const std::vector<Word> words = Words(text, whole);
  for (std::size_t i = 0; i < words.size();) {
    std::size_t end = i + 1;
    std::size_t columns = Utf8Characters(words[i].text);
    while (end < words.size() && words[end].before != Glue::kNone)
      columns += 1 + Utf8Characters(words[end++].text);
    const Glue keep = columns <= room ? Glue::kQuote : Glue::kWhole;
    std::string run(words[i].text);
    for (std::size_t j = i + 1; j < end; ++j) {
      if (words[j].before >= keep) {
        run += ' ';
      } else {
        runs->push_back(run);
        run.clear();
      }
      run += words[j].text;
    }
    runs->push_back(run);
    i = end;
  }
}

}  // namespace

std::string Wrapped(std::string_view text, std::string_view first, std::string_view rest,
                    std::span<const std::string> whole) {
  const std::size_t room =
      kReportWidth > Utf8Characters(rest) ? kReportWidth - Utf8Characters(rest) : 1;
  std::string out, line(first);
  bool empty = true;  // nothing but the indent on the line yet
  std::size_t at = 0;
  while (at <= text.size()) {
    // A line feed in the text starts a new line: each step of a fix its own.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::vector<std::string> runs;
    AddRuns(text.substr(at, end - at), whole, room, &runs);
    for (const std::string& run : runs) {
      if (!empty && Utf8Characters(line) + 1 + Utf8Characters(run) > kReportWidth) {
        out += line + "\n";
        line = rest;
        empty = true;
      }
      line += (empty ? "" : " ") + run;
      empty = false;
    }
    at = end + 1;
    if (at <= text.size()) {
      out += line + "\n";
      line = rest;
      empty = true;
    }
  }
  return out + line + "\n";
}

std::string Paragraph(std::string_view line) {
  while (line.ends_with('\n')) line.remove_suffix(1);
  return Wrapped(line, "", "");
}

}  // namespace datcheck

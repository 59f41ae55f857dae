// Reads layout files line by line into entries, naming the first line it
// cannot take.
#include "host_common/layout_file.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/page_protection.h"

namespace host_common {
namespace {

using Words = std::vector<std::string>;

// One line's reading: the entry so far, and the first fault.
struct LineReader {
  // The 1-based number of the line being read. ParseLayout raises it before every line, blank or
  // comment-only lines included, so messages match the file's own line numbers.
  int line = 0;
  std::string error;

  bool Fail(const std::string& what) {
    // Only the first fault is kept, and a later Fail leaves it unchanged. The false return lets
    // readers write `return r.Fail(...)`.
    if (error.empty()) error = "line " + std::to_string(line) + ": " + what;
    return false;
  }

  // word as 0x-hexadecimal or decimal, at most max.
  bool Number(const std::string& word, std::uint32_t* out, std::uint64_t max = 0xFFFFFFFFull) {
    // A bare "0x" (size 2) is not taken as hex. It is read as decimal, where strtoull stops at
    // 'x', so it fails below as not a number.
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const char* digits = word.c_str() + (hex ? 2 : 0);
    char* end = nullptr;
    // strtoull sets errno only on overflow, so a stale ERANGE left from earlier would otherwise
    // reject a good number.
    errno = 0;
    const unsigned long long v = std::strtoull(digits, &end, hex ? 16 : 10);
    // Rejects three cases: no digits read, a value beyond unsigned long long, or trailing
    // characters such as "12k".
    if (end == digits || errno == ERANGE || *end != '\0') return Fail("not a number: " + word);
    // max defaults to 32 bits. Callers pass 0xFF for bytes and 0xFFFF for pop counts, so a fill of
    // "0x100" fails here.
    if (v > max) return Fail("number too large: " + word);
    *out = static_cast<std::uint32_t>(v);
    return true;
  }
};

bool ReadMap(LineReader& r, const Words& w, LayoutEntry& e) {
  if (w.size() != 4 && w.size() != 5) return r.Fail("map ADDRESS LENGTH PROTECTION [FILL]");
  e.kind = LayoutEntry::kMap;
  // Starts from the entry's current fill so that a four-word line keeps the default. The fifth
  // word is read into 32 bits, capped at 0xFF, then narrowed.
  std::uint32_t fill = e.fill;
  // The || chain stops at the first bad word, so the error names that word.
  if (!r.Number(w[1], &e.address) || !r.Number(w[2], &e.length) || !r.Number(w[3], &e.protection) ||
      (w.size() == 5 && !r.Number(w[4], &fill, 0xFF)))
    return false;
  e.fill = static_cast<std::uint8_t>(fill);
  // Checked after the numbers are read, so "map 0x1000 0 4" reports "empty map", not the usage
  // line.
  if (e.length == 0) return r.Fail("empty map");
  if (!common::IsValidProtection(e.protection)) return r.Fail("not a page protection: " + w[3]);
  return true;
}

bool ReadRoutine(LineReader& r, const Words& w, LayoutEntry& e) {
  // "routine 0x401000 return 1" has four words, and adding "pop 8" makes six. The keywords must
  // sit at exactly those positions.
  if ((w.size() != 4 && w.size() != 6) || w[2] != "return" || (w.size() == 6 && w[4] != "pop"))
    return r.Fail("routine ADDRESS return VALUE [pop BYTES]");
  e.kind = LayoutEntry::kRoutine;
  // Without a pop clause the entry pops 0 bytes. The 0xFFFF cap keeps the value within uint16.
  std::uint32_t pop = 0;
  if (!r.Number(w[1], &e.address) || !r.Number(w[3], &e.value) ||
      (w.size() == 6 && !r.Number(w[5], &pop, 0xFFFF)))
    return false;
  e.pop = static_cast<std::uint16_t>(pop);
  return true;
}

// Every word after the address is bare hex, two digits per byte: "bytes 0x500 90c3 cc" gives 90 c3
// cc.
bool ReadBytes(LineReader& r, const Words& w, LayoutEntry& e) {
  if (w.size() < 3) return r.Fail("bytes ADDRESS HEX...");
  e.kind = LayoutEntry::kBytes;
  if (!r.Number(w[1], &e.address)) return false;
  for (std::size_t i = 2; i < w.size(); ++i) {
    const std::string& h = w[i];
    if (h.size() % 2 != 0) return r.Fail("odd number of hex digits: " + h);
    for (std::size_t k = 0; k < h.size(); k += 2) {
      std::uint32_t byte = 0;
      // The "0x" prefix makes Number read the pair as hex. A pair like "zz" fails as "not a
      // number: 0xzz".
      if (!r.Number("0x" + h.substr(k, 2), &byte, 0xFF)) return false;
      e.bytes.push_back(static_cast<std::uint8_t>(byte));
    }
  }
  return true;
}

bool ReadWatch(LineReader& r, const Words& w, LayoutEntry& e) {
  if (w.size() != 2) return r.Fail("watch ADDRESS");
  e.kind = LayoutEntry::kWatch;
  return r.Number(w[1], &e.address);
}

// One line's words as an entry.
bool ReadEntry(LineReader& r, const Words& w, LayoutEntry& e) {
  // Recorded before dispatch, so every entry carries its source line.
  e.line = r.line;
  const std::string& verb = w[0];
  // The verb must match exactly, case included.
  if (verb == "map") return ReadMap(r, w, e);
  if (verb == "routine") return ReadRoutine(r, w, e);
  if (verb == "bytes") return ReadBytes(r, w, e);
  if (verb == "watch") return ReadWatch(r, w, e);
  return r.Fail("unknown directive: " + verb);
}

}  // namespace

// Splits on '\n', cuts each line at its first '#', and splits the rest on whitespace. Lines that
// come out empty are skipped but still counted. Entries are appended to layout->entries without
// clearing it, and the parse stops at the first bad line.
bool ParseLayout(std::string_view text, Layout* layout, std::string* error) {
  std::istringstream in{std::string(text)};
  LineReader r;
  for (std::string raw; std::getline(in, raw);) {
    ++r.line;
    // A '#' anywhere cuts the line, even in the middle of a word.
    if (const auto hash = raw.find('#'); hash != std::string::npos) raw.resize(hash);
    std::istringstream words(raw);
    Words w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    LayoutEntry e;
    // On failure the half-read entry is dropped, while the entries appended before it stay.
    if (!ReadEntry(r, w, e)) {
      *error = r.error;
      return false;
    }
    layout->entries.push_back(std::move(e));
  }
  return true;
}

bool ReadLayoutFile(const std::filesystem::path& path, Layout* layout, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path.string();
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  if (ParseLayout(text.str(), layout, error)) return true;
  *error = path.filename().string() + ": " + *error;
  return false;
}

}  // namespace host_common

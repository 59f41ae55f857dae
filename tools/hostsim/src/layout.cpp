// Reading layout files: plain C++ with no emulator in it, so that winehost
// (tools/winehost), the same layouts under Wine, compiles it as well.
#include "hostsim/layout.h"

#include <fstream>
#include <sstream>

namespace hostsim {
namespace {

[[noreturn]] void Error(int line, const std::string& what) {
  throw LayoutError("line " + std::to_string(line) + ": " + what);
}

std::uint32_t Number(const std::string& word, int line, std::uint64_t max = 0xFFFFFFFFull) {
  std::size_t used = 0;
  unsigned long long v = 0;
  try {
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    v = std::stoull(hex ? word.substr(2) : word, &used, hex ? 16 : 10);
    if (hex) used += 2;
  } catch (const std::exception&) {
    Error(line, "not a number: " + word);
  }
  if (used != word.size()) Error(line, "not a number: " + word);
  if (v > max) Error(line, "number too large: " + word);
  return static_cast<std::uint32_t>(v);
}

}  // namespace

Layout ParseLayout(std::string_view text) {
  Layout layout;
  std::istringstream in{std::string(text)};
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    if (const auto hash = raw.find('#'); hash != std::string::npos) raw.resize(hash);
    std::istringstream words(raw);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    LayoutEntry e;
    e.line = line;
    const std::string& verb = w[0];
    if (verb == "map") {
      if (w.size() != 4 && w.size() != 5) Error(line, "map ADDRESS LENGTH PROTECTION [FILL]");
      e.kind = LayoutEntry::kMap;
      e.address = Number(w[1], line);
      e.length = Number(w[2], line);
      e.protection = Number(w[3], line);
      if (w.size() == 5) e.fill = static_cast<std::uint8_t>(Number(w[4], line, 0xFF));
      if (e.length == 0) Error(line, "empty map");
      const std::uint32_t base = e.protection & 0xFF;
      if ((e.protection & ~0x7FFu) != 0 || base == 0 || (base & (base - 1)) != 0)
        Error(line, "not a page protection: " + w[3]);
    } else if (verb == "routine") {
      if ((w.size() != 4 && w.size() != 6) || w[2] != "return" || (w.size() == 6 && w[4] != "pop"))
        Error(line, "routine ADDRESS return VALUE [pop BYTES]");
      e.kind = LayoutEntry::kRoutine;
      e.address = Number(w[1], line);
      e.value = Number(w[3], line);
      if (w.size() == 6) e.pop = static_cast<std::uint16_t>(Number(w[5], line, 0xFFFF));
    } else if (verb == "bytes") {
      if (w.size() < 3) Error(line, "bytes ADDRESS HEX...");
      e.kind = LayoutEntry::kBytes;
      e.address = Number(w[1], line);
      for (std::size_t i = 2; i < w.size(); ++i) {
        const std::string& h = w[i];
        if (h.size() % 2 != 0) Error(line, "odd number of hex digits: " + h);
        for (std::size_t k = 0; k < h.size(); k += 2)
          e.bytes.push_back(static_cast<std::uint8_t>(Number("0x" + h.substr(k, 2), line, 0xFF)));
      }
    } else if (verb == "watch") {
      if (w.size() != 2) Error(line, "watch ADDRESS");
      e.kind = LayoutEntry::kWatch;
      e.address = Number(w[1], line);
    } else {
      Error(line, "unknown directive: " + verb);
    }
    layout.entries.push_back(std::move(e));
  }
  return layout;
}

Layout ReadLayoutFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw LayoutError("cannot read " + path.string());
  std::stringstream text;
  text << in.rdbuf();
  try {
    return ParseLayout(text.str());
  } catch (const LayoutError& e) {
    throw LayoutError(path.filename().string() + ": " + e.what());
  }
}

}  // namespace hostsim

// A strict reader of JSON text (RFC 8259), enough to tell well-formed output
// and to look values up: for the tests of datcheck's --json.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace datcheck_test {

// One parsed value: type says which of the fields below holds it, and the others keep their
// defaults. An object's members stay in the text's order, and a key given twice is kept twice.
struct Json {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject } type = Type::kNull;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  // Returns the first member named key. For a missing key, or on a value that is not an object, it
  // returns one shared empty value of type kNull. That lets lookups chain, as
  // doc["a"]["b"].string, and yield an empty string rather than fail.
  const Json& operator[](std::string_view key) const {
    static const Json missing;
    for (const auto& [name, value] : members)
      if (name == key) return value;
    return missing;
  }
  // Tells a member that is present but null from one that is absent, which operator[] alone
  // cannot.
  bool Has(std::string_view key) const {
    for (const auto& member : members)
      if (member.first == key) return true;
    return false;
  }
};

// Recursive descent with at as the cursor into text. Each method moves at past what it accepts and
// returns false at the first error, leaving at wherever that error stopped it.
struct JsonParser {
  std::string_view text;
  std::size_t at = 0;

  void Space() {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
      ++at;
  }
  // Skips space first, so callers can take punctuation wherever JSON allows space before it.
  bool Take(char c) {
    Space();
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  // Matches the exact letters at the cursor without skipping space; Value skips it before calling.
  bool Word(std::string_view w) {
    if (text.substr(at, w.size()) != w) return false;
    at += w.size();
    return true;
  }
  bool Digits() {
    const std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at > start;
  }
  // Takes the number form of RFC 8259. "-1.5e3" passes the sign, digit, fraction and exponent
  // steps and becomes -1500. "1." and "1e" are false. "012" takes only the 0, and the 12 left over
  // fails whatever reads next.
  bool Number(Json& v) {
    const std::size_t start = at;
    if (at < text.size() && text[at] == '-') ++at;
    if (at < text.size() && text[at] == '0')
      ++at;
    else if (!Digits())
      return false;
    if (at < text.size() && text[at] == '.' && (++at, !Digits())) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
      ++at;
      if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
      if (!Digits()) return false;
    }
    v.type = Json::Type::kNumber;
    v.number = std::stod(std::string(text.substr(start, at - start)));
    return true;
  }
  // Appends the contents to out once the opening quote is found. A raw byte below 0x20, an unknown
  // escape, or text that ends before the closing quote gives false.
  bool String(std::string& out) {
    if (!Take('"')) return false;
    while (at < text.size()) {
      const auto c = static_cast<unsigned char>(text[at++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (at >= text.size()) return false;
        const char e = text[at++];
        if (e == 'u') {
          if (at + 4 > text.size()) return false;
          for (int i = 0; i < 4; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(text[at + i]))) return false;
          const unsigned code = std::stoul(std::string(text.substr(at, 4)), nullptr, 16);
          at += 4;
          if (code >= 0x80) return false;  // datcheck escapes control bytes only
          out += static_cast<char>(code);
        } else if (std::string_view("\"\\/bfnrt").find(e) != std::string_view::npos) {
          out += e;
        } else {
          return false;
        }
        continue;
      }
      out += static_cast<char>(c);
      // A lead byte of C2 to DF takes one more byte, E0 to EF two, F0 to F4 three, each of the
      // form 10xxxxxx. So "ü" as C3 BC passes, and a lone 0xFC or 0xC0 fails.
      if (c >= 0x80) {  // the rest of a well-formed UTF-8 sequence
        const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : -1;
        if (more < 0 || c > 0xF4) return false;
        for (int i = 0; i < more; ++i) {
          if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80)
            return false;
          out += text[at++];
        }
      }
    }
    return false;
  }
  bool Value(Json& v) {
    Space();
    if (at >= text.size()) return false;
    const char c = text[at];
    if (c == '{') {
      ++at;
      v.type = Json::Type::kObject;
      if (Take('}')) return true;
      // A comma must be followed by another member, so a trailing comma before } fails at the
      // String call.
      do {
        std::string key;
        Json member;
        if (!String(key) || !Take(':') || !Value(member)) return false;
        v.members.emplace_back(std::move(key), std::move(member));
      } while (Take(','));
      return Take('}');
    }
    if (c == '[') {
      ++at;
      v.type = Json::Type::kArray;
      if (Take(']')) return true;
      do {
        Json item;
        if (!Value(item)) return false;
        v.items.push_back(std::move(item));
      } while (Take(','));
      return Take(']');
    }
    if (c == '"') {
      v.type = Json::Type::kString;
      return String(v.string);
    }
    if (Word("true") || Word("false")) {
      v.type = Json::Type::kBool;
      // Only "true" ends in "ue"; "false" ends in "se".
      v.boolean = text[at - 1] == 'e' && text[at - 2] == 'u';
      return true;
    }
    if (Word("null")) return true;
    // Anything else must be a number; a stray letter fails here.
    return Number(v);
  }
};

// The whole text as one JSON value; false when it is not well-formed.
inline bool ParseJson(std::string_view text, Json* out) {
  // The one value must fill the whole text but for space around it, so "{} x" is false. *out is
  // reset first, and after false it may hold a partial value.
  JsonParser p{text};
  *out = Json{};
  if (!p.Value(*out)) return false;
  p.Space();
  return p.at == text.size();
}

}  // namespace datcheck_test

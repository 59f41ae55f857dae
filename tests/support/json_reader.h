// A strict reader of JSON text (RFC 8259), enough to tell well-formed output
// and to look values up: datcheck's --json and winehost's reports. Strings
// must be well-formed UTF-8.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

// The length of the well-formed UTF-8 character at text[at] (RFC 3629: no
// over-long form, no surrogate, nothing above U+10FFFF), 0 when there is none.
inline std::size_t Utf8CharacterAt(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c < 0x80) return 1;
  int more = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) {
    more = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    more = 2;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    more = 3;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (int i = 1; i <= more; ++i) {
    if (at + i >= text.size()) return 0;
    const auto next = static_cast<unsigned char>(text[at + i]);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
  }
  return static_cast<std::size_t>(more) + 1;
}

inline bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = Utf8CharacterAt(text, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

struct Json {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject } type = Type::kNull;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<Json> items;
  // An object's members, in order: keys[i] names values[i]. (Two vectors,
  // as a pair of a name and a Json needs Json complete.)
  std::vector<std::string> keys;
  std::vector<Json> values;

  // The member named key, or a null value.
  const Json& operator[](std::string_view key) const;
  bool Has(std::string_view key) const {
    for (const std::string& name : keys)
      if (name == key) return true;
    return false;
  }
};

inline const Json& Json::operator[](std::string_view key) const {
  static const Json missing;
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return values[i];
  return missing;
}

struct JsonParser {
  std::string_view text;
  std::size_t at = 0;

  void Space() {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
      ++at;
  }
  bool Take(char c) {
    Space();
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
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
          if (code >= 0x80) return false;  // datcheck and winehost escape control bytes only
          out += static_cast<char>(code);
        } else if (std::string_view("\"\\/bfnrt").find(e) != std::string_view::npos) {
          out += e;
        } else {
          return false;
        }
        continue;
      }
      // JSON text is UTF-8: a character, whole and well-formed.
      const std::size_t n = Utf8CharacterAt(text, at - 1);
      if (n == 0) return false;
      out.append(text.substr(at - 1, n));
      at += n - 1;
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
      do {
        std::string key;
        Json member;
        if (!String(key) || !Take(':') || !Value(member)) return false;
        v.keys.push_back(std::move(key));
        v.values.push_back(std::move(member));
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
      v.boolean = text[at - 1] == 'e' && text[at - 2] == 'u';
      return true;
    }
    if (Word("null")) return true;
    return Number(v);
  }
};

// The whole text as one JSON value; false when it is not well-formed.
inline bool ParseJson(std::string_view text, Json* out) {
  JsonParser p{text};
  *out = Json{};
  if (!p.Value(*out)) return false;
  p.Space();
  return p.at == text.size();
}

}  // namespace test_support

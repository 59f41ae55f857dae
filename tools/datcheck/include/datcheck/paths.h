// Paths as datcheck joins and splits them: UTF-8 (WTF-8 in datcheck.exe),
// the system's separator between a folder and what it holds, and in
// datcheck.exe a slash too, as Windows takes either.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "common/ascii.h"

namespace datcheck::platform {

// Between a folder and the name of what it holds.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The characters that separate a path's parts on this system.
inline constexpr std::string_view kPathSeparators = kPathSeparator == '/' ? "/" : "\\/";
// And in a Windows program's paths (a running game's modules), which datcheck
// splits on every system.
inline constexpr std::string_view kWindowsPathSeparators = "\\/";

inline bool IsPathSeparator(char c) { return kPathSeparators.find(c) != std::string_view::npos; }

// name inside folder ("" for the current one).
inline std::string JoinPath(const std::string& folder, std::string_view name) {
  if (folder.empty() || folder.back() == kPathSeparator || folder.back() == '/')
    return folder + std::string(name);
  return folder + kPathSeparator + std::string(name);
}

// The last part of path, after its last separator: the name of what it
// names; path itself when it has no separator.
inline std::string_view NamePart(std::string_view path,
                                 std::string_view separators = kPathSeparators) {
  return path.substr(path.find_last_of(separators) + 1);  // npos + 1 is 0
}

// The folder part of path, before its last separator: "" when it has none,
// the separator itself when that is path's first character (the root).
inline std::string_view FolderPart(std::string_view path,
                                   std::string_view separators = kPathSeparators) {
  const std::size_t end = path.find_last_of(separators);
  if (end == std::string_view::npos) return {};
  return path.substr(0, end == 0 ? 1 : end);
}

// The folder path lies in, to open or to show: its folder part, "." (the
// current folder) for a bare name.
inline std::string FolderOf(std::string_view path, std::string_view separators = kPathSeparators) {
  const std::string_view folder = FolderPart(path, separators);
  return folder.empty() ? "." : std::string(folder);
}

// path with its last part replaced by name: name in the folder path's file
// lies in, as path writes that folder.
inline std::string WithName(std::string_view path, std::string_view name) {
  return std::string(path.substr(0, path.size() - NamePart(path).size())) + std::string(name);
}

// path's last part is name and then ending, letter case ignored as Windows
// ignores it. Copies nothing: --install asks it of every file.
inline bool NamedLike(std::string_view path, std::string_view name, std::string_view ending = "") {
  path = NamePart(path);
  if (path.size() != name.size() + ending.size()) return false;
  auto same = [](char a, char b) { return common::EqualIgnoringAsciiCase(a, b); };
  return std::equal(name.begin(), name.end(), path.begin(), same) &&
         std::equal(ending.begin(), ending.end(), path.begin() + name.size(), same);
}

}  // namespace datcheck::platform

// The emulated file system: paths as a Windows program gives them, mapped
// onto files added in memory and onto the cwd directory.
#include <fstream>
#include <iterator>

#include "process_impl.h"

namespace hostsim {
namespace {

// Backslashes become forward slashes so both separators split alike: "C:\Tools\a" gives
// "C:/Tools/a".
std::string Slashes(std::string_view path) {
  std::string out;
  for (char c : path) out.push_back(c == '\\' ? '/' : c);
  return out;
}

// The components of a path relative to the current directory, with "." and
// ".." applied; nullopt when it leaves the current directory or is absolute
// elsewhere.
std::optional<std::vector<std::string>> RelativeParts(std::string_view path,
                                                      const std::string& windows_cwd) {
  std::string p = Slashes(path);
  // A path with a drive must begin with the current directory and a slash, compared in lower case;
  // with cwd "C:\Tools", "c:\TOOLS\x\y" leaves "x/y".
  if (p.size() >= 2 && p[1] == ':') {
    const std::string cwd = ToLower(Slashes(windows_cwd));
    if (ToLower(p).rfind(cwd + "/", 0) != 0) return std::nullopt;
    p = p.substr(cwd.size() + 1);
  } else if (!p.empty() && p[0] == '/') {
    return std::nullopt;  // the root of the drive
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Running to start == size takes the last component after the final slash; empty components from
  // doubled slashes are dropped, so "a//./b/../c" gives [a, c].
  while (start <= p.size()) {
    const std::size_t end = std::min(p.find('/', start), p.size());
    const std::string part = p.substr(start, end - start);
    if (part == "..") {
      // A ".." with nothing left to pop would climb above the current directory.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::string Process::Impl::WindowsCwd() const {
  if (!config.windows_cwd.empty()) return config.windows_cwd;
  const auto slash = config.exe_path.find_last_of("\\/");
  // Without a configured directory the folder of the executable is used, or "C:" when its path has
  // no separator.
  return slash == std::string::npos ? "C:" : config.exe_path.substr(0, slash);
}

Process::Impl::ResolvedPath Process::Impl::Resolve(std::string_view path) const {
  ResolvedPath r;
  const auto parts = RelativeParts(path, WindowsCwd());
  // A refused path and the current directory itself both come back as the default kMissing.
  if (!parts || parts->empty()) return r;
  std::string key;
  for (const std::string& part : *parts) key += (key.empty() ? "" : "/") + ToLower(part);
  if (auto it = memory_files.find(key); it != memory_files.end()) {
    r.kind = ResolvedPath::kFile;
    r.memory = &it->second;
    return r;
  }
  // Any added file under key plus '/' makes key a folder; the scan is linear over all added files.
  for (const auto& [name, bytes] : memory_files)
    if (name.rfind(key + "/", 0) == 0) {
      r.kind = ResolvedPath::kDirectory;
      return r;
    }
  if (config.cwd.empty()) return r;
  // Windows ignores case; match each component against the directory.
  std::filesystem::path at = config.cwd;
  std::error_code ec;
  for (const std::string& part : *parts) {
    // The exact spelling is tried first; only if it is absent is the folder listed for a
    // case-blind match, taking the first one found.
    if (std::filesystem::exists(at / part, ec)) {
      at /= part;
      continue;
    }
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator(at, ec)) {
      if (ToLower(entry.path().filename().string()) == ToLower(part)) {
        at = entry.path();
        found = true;
        break;
      }
    }
    if (!found) return r;
  }
  // Anything neither folder nor regular file stays kMissing, and host is set only for a file.
  if (std::filesystem::is_directory(at, ec)) {
    r.kind = ResolvedPath::kDirectory;
  } else if (std::filesystem::is_regular_file(at, ec)) {
    r.kind = ResolvedPath::kFile;
    r.host = at;
  }
  return r;
}

std::optional<std::vector<std::uint8_t>> Process::Impl::ReadPath(std::string_view path) const {
  const ResolvedPath r = Resolve(path);
  if (r.kind != ResolvedPath::kFile) return std::nullopt;
  if (r.memory != nullptr) return *r.memory;
  std::ifstream in(r.host, std::ios::binary);
  if (!in) return std::nullopt;
  // The extra parentheses keep this from parsing as a function declaration.
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
}

}  // namespace hostsim

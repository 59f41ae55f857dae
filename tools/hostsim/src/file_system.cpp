#include "file_system.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "common/text.h"

namespace hostsim {
namespace {

using common::AsciiLowered;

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
  if (p.size() >= 2 && p[1] == ':') {
    const std::string cwd = AsciiLowered(Slashes(windows_cwd));
    if (AsciiLowered(p).rfind(cwd + "/", 0) != 0) return std::nullopt;
    p = p.substr(cwd.size() + 1);
  } else if (!p.empty() && p[0] == '/') {
    return std::nullopt;  // the root of the drive
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= p.size()) {
    const std::size_t end = std::min(p.find('/', start), p.size());
    const std::string part = p.substr(start, end - start);
    if (part == "..") {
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

void FileSystem::Add(std::string_view path, std::vector<std::uint8_t> bytes) {
  added_[AsciiLowered(Slashes(path))] = std::move(bytes);
}

FileSystem::Resolved FileSystem::Resolve(std::string_view path) const {
  Resolved r;
  const auto parts = RelativeParts(path, windows_cwd_);
  if (!parts || parts->empty()) return r;
  std::string key;
  for (const std::string& part : *parts) key += (key.empty() ? "" : "/") + AsciiLowered(part);
  if (auto it = added_.find(key); it != added_.end()) {
    r.kind = Resolved::kFile;
    r.memory = &it->second;
    return r;
  }
  for (const auto& [name, bytes] : added_)
    if (name.rfind(key + "/", 0) == 0) {
      r.kind = Resolved::kDirectory;
      return r;
    }
  if (cwd_.empty()) return r;
  // Windows ignores case; match each component against the directory.
  std::filesystem::path at = cwd_;
  std::error_code ec;
  for (const std::string& part : *parts) {
    if (std::filesystem::exists(at / part, ec)) {
      at /= part;
      continue;
    }
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator(at, ec)) {
      if (AsciiLowered(entry.path().filename().string()) == AsciiLowered(part)) {
        at = entry.path();
        found = true;
        break;
      }
    }
    if (!found) return r;
  }
  if (std::filesystem::is_directory(at, ec)) {
    r.kind = Resolved::kDirectory;
  } else if (std::filesystem::is_regular_file(at, ec)) {
    r.kind = Resolved::kFile;
    r.host = at;
  }
  return r;
}

std::optional<std::vector<std::uint8_t>> FileSystem::Read(std::string_view path) const {
  const Resolved r = Resolve(path);
  if (r.kind != Resolved::kFile) return std::nullopt;
  if (r.memory != nullptr) return *r.memory;
  std::ifstream in(r.host, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
}

void FileSystem::Open(std::uint32_t stream, OpenFile file) { open_[stream] = std::move(file); }

OpenFile* FileSystem::Find(std::uint32_t stream) {
  auto it = open_.find(stream);
  return it == open_.end() ? nullptr : &it->second;
}

void FileSystem::Close(std::uint32_t stream) { open_.erase(stream); }

void FileSystem::WriteConsole(int fd, std::string_view bytes) {
  console_.append(bytes);
  (fd == 2 ? stderr_ : stdout_).append(bytes);
}

OpenFile* FileSystem::FindDescriptor(int fd) {
  for (auto& [stream, f] : open_)
    if (f.fd == fd) return &f;
  return nullptr;
}

}  // namespace hostsim

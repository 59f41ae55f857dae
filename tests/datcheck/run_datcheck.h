// datcheck's command line run in the test's own process or as a program, and
// the bytes of a file, for the tests of what it prints and what it writes.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"

namespace datcheck_test {

struct Printed {
  int status = -1;
  std::string out, err;
};

inline std::string ReadStream(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
  std::fclose(file);
  return text;
}

inline Printed RunDatcheck(const std::vector<std::string>& args,
                           const datcheck::Environment& env = datcheck::Environment{}) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Printed printed;
  printed.status = datcheck::RunDatcheck(args, env, out, err);
  printed.out = ReadStream(out);
  printed.err = ReadStream(err);
  return printed;
}

// A shell command line: its exit status and what it printed on stdout.
inline Printed RunShell(const std::string& command) {
  Printed printed;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return printed;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) printed.out.append(chunk, n);
  const int raw = ::pclose(pipe);
  printed.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return printed;
}

inline std::string Bytes(const std::filesystem::path& path) {
  std::stringstream bytes;
  bytes << std::ifstream(path, std::ios::binary).rdbuf();
  return bytes.str();
}

// The names in a folder, sorted: what a step left behind there.
inline std::vector<std::string> Listing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace datcheck_test

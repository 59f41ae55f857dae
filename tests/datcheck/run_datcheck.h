// datcheck's command line run in the test's own process or as a program, and
// the bytes of a file, for the tests of what it prints and what it writes.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datcheck/command_line.h"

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

// No line wider than an 80-column console can show without wrapping it, but
// for one whose last word cannot fit even on a line of its own after the
// widest indent (a long path, a line of the file without spaces), one that
// is a single word after its indent, or a single command ending in a quoted
// path.
inline void ExpectFitsTheConsole(const std::string& text) {
  const auto columns = [](const std::string& t) {
    std::size_t n = 0;
    for (const char c : t) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
  };
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t space = line.find_last_of(' ');
    const bool long_word =
        columns(space == std::string::npos ? line : line.substr(space + 1)) > 79 - 26;
    const std::size_t word = line.find_first_not_of(' ');
    const bool one_word = word != std::string::npos && line.find(' ', word) == std::string::npos;
    const bool one_command = word != std::string::npos && line.compare(word, 9, "datcheck ") == 0 &&
                             line.back() == '"' && std::count(line.begin(), line.end(), '"') == 2;
    EXPECT_TRUE(columns(line) <= 79 || long_word || one_word || one_command)
        << columns(line) << " columns: " << line;
  }
}

// Every line with its quotes paired: no quoted path broken (a report that
// quotes no name longer than a line).
inline void ExpectNoQuoteBroken(const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    EXPECT_EQ(std::count(line.begin(), line.end(), '"') % 2, 0) << "a quote broken: " << line;
}

// What a report says, whatever the width of its lines: every run of spaces
// and line feeds one space, none at either end.
inline std::string Joined(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ' && c != '\n')
      out += c;
    else if (!out.empty() && out.back() != ' ')
      out += ' ';
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace datcheck_test

// Closes a C stream whichever way its reader ends.
#pragma once

#include <cstdio>

namespace common {

struct FileCloser {
  std::FILE* file;
  explicit FileCloser(std::FILE* f) : file(f) {}
  ~FileCloser() {
    if (file != nullptr) std::fclose(file);
  }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;
};

}  // namespace common

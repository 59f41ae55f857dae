// The readers take a path, so each fuzz input is written to a file first: one
// file per process, in memory (/dev/shm) where the system has it.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

inline const char* InputPath(const char* target) {
  static const std::string path = [target] {
    const char* dir = std::getenv("FUZZ_INPUT_DIR");
    if (dir == nullptr) dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/" + target + "_" + std::to_string(getpid()) + ".dat";
  }();
  static const bool removed_at_exit = [] {
    std::atexit([] { std::remove(path.c_str()); });
    return true;
  }();
  (void)removed_at_exit;
  return path.c_str();
}

// Writes the input, as it is, to the process's file and returns its path.
inline const char* WriteInputFile(const char* target, const std::uint8_t* data, std::size_t size) {
  const char* path = InputPath(target);
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  return path;
}

// An invariant failed: say which, and crash so that libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

}  // namespace fuzz

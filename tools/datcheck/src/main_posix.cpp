// Starts datcheck natively: the arguments as they come (UTF-8 on the
// systems we build for), the folders from the system; never waits for Enter.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "datcheck/command_line.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  datcheck::Environment env;
  std::error_code error;
  env.current_folder = std::filesystem::current_path(error).string();
  env.program_folder =
      std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
  env.err_is_console = ::isatty(STDERR_FILENO) == 1;
  return datcheck::RunDatcheck(args, env, stdout, stderr);
}

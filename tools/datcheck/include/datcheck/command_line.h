// Runs datcheck's command line: reads the options, checks that they go
// together, and hands each file or folder to its check and output.
//   datcheck                                 the installation: the current folder or the program's
//   datcheck FILE...                         each file in turn
//   datcheck --install [FOLDER] [--json]     the installation in FOLDER
//   datcheck --running [--json]              the running game and editor, read from memory
//   datcheck [--names|--season] [--plan] [--json] FILE
//   datcheck --fix [--names|--season] [--json] FILE
//   datcheck --game [--as game|editor] [--json] PROGRAM.exe   (a FILE named *.exe alike)
// The entry of each system (main_posix.cpp, main_windows.cpp) turns its
// arguments into UTF-8 and says where the program runs; everything else is
// here, the same on both.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace datcheck {

struct Environment {
  std::string current_folder;  // UTF-8; "" when unknown
  std::string program_folder;  // the folder datcheck's executable is in; "" when unknown
  // The only process on its console: started from Explorer (a double click,
  // or a file dropped on it), whose window closes when the program ends.
  bool alone_on_console = false;
  std::function<void()> wait_for_enter;  // called after the prompt, when alone
  // stderr shows on a console (not a file or a pipe): a long --install shows
  // how far it is there, after progress_after_ms.
  bool err_is_console = false;
  std::uint64_t progress_after_ms = 1000;
  // When set, takes each piece of text (UTF-8) meant for stream, the out or
  // err given to RunDatcheck, in place of the C library: datcheck.exe's way
  // onto a console window, in UTF-16.
  std::function<void(std::FILE* stream, std::string_view text)> write;
};

// What datcheck prints before it waits for Enter.
inline constexpr char kPressEnter[] = "\nPress Enter to close this window.\n";

// args without the program's name. Prints to out, complaints to err; returns
// the exit status: the highest of the files checked, 2 for a usage error and
// for a refused --fix.
int RunDatcheck(const std::vector<std::string>& args, const Environment& env, std::FILE* out,
                std::FILE* err);

}  // namespace datcheck

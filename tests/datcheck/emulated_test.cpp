// datcheck.exe in the emulated Windows process (hostsim --run) against the
// native datcheck, on the same files with the same arguments: the same
// output, the same exit status, the same bytes written by --fix.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "run_datcheck.h"
#include "support/scratch_directory.h"

namespace {

using datcheck_test::Bytes;
using test_support::ScratchDirectory;

// Every regular file below this folder, at any depth, is a test input; only its file name is
// passed to datcheck.
const std::filesystem::path kFiles = TEST_DATA_DIR "/files";

using Ran = datcheck_test::Printed;

// Single quotes keep spaces and shell characters in paths and arguments from being split or
// expanded by the shell.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

Ran Shell(const std::string& command) {
  // Standard error is thrown away, so only standard output and the exit status take part in the
  // comparison.
  Ran ran = datcheck_test::RunShell(command + " 2>/dev/null");
  // msvcrt writes a line end to stdout as CR LF.
  std::string lf;
  // A CR is dropped only when an LF follows it, so "a\r\nb\r" becomes "a\nb\r" and a lone CR still
  // shows up as a difference.
  for (std::size_t i = 0; i < ran.out.size(); ++i)
    if (!(ran.out[i] == '\r' && i + 1 < ran.out.size() && ran.out[i + 1] == '\n')) lf += ran.out[i];
  ran.out = lf;
  return ran;
}

std::string Arguments(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) line += " " + Quoted(arg);
  return line;
}

Ran Native(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  // The native build runs from inside the folder, so the bare file name resolves there, just as
  // --cwd makes it resolve for the emulated run.
  return Shell("cd " + Quoted(folder.string()) + " && " + Quoted(DATCHECK_PATH) + Arguments(args));
}

Ran Emulated(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  // The arguments after "--" belong to datcheck, not to hostsim.
  return Shell(Quoted(HOSTSIM_PATH) + " --run " + Quoted(DATCHECK_EXE) + " --cwd " +
               Quoted(folder.string()) + " --" + Arguments(args));
}

TEST(DatcheckExeTest, SameResultsAsTheNativeBuild) {
  if (datcheck_test::RunShell(Quoted(HOSTSIM_PATH) + " --help 2>&1").out.find("--run") ==
      std::string::npos)
    GTEST_SKIP() << "this hostsim cannot run a program yet (no --run)";
  ASSERT_TRUE(std::filesystem::exists(DATCHECK_EXE));

  for (const auto& entry : std::filesystem::recursive_directory_iterator(kFiles)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(entry.path().string());
    // Every file is checked as plain output and as --json; only season.dat also gets --plan.
    std::vector<std::vector<std::string>> runs = {{name}, {"--json", name}};
    if (name == "season.dat") runs.push_back({"--plan", name});
    for (const auto& args : runs) {
      SCOPED_TRACE(Arguments(args));
      // Each run gets fresh copies in its own folders, so nothing either program writes can leak
      // into the next run.
      ScratchDirectory native_dir, emulated_dir;
      std::filesystem::copy_file(entry.path(), native_dir.path() / name);
      std::filesystem::copy_file(entry.path(), emulated_dir.path() / name);
      const Ran native = Native(native_dir.path(), args),
                emulated = Emulated(emulated_dir.path(), args);
      EXPECT_EQ(emulated.status, native.status);
      EXPECT_EQ(emulated.out, native.out);
    }
    // --fix is run on fresh copies of its own because it may rewrite the file; the rewritten bytes
    // and the folder's whole listing must match too.
    ScratchDirectory native_dir, emulated_dir;
    std::filesystem::copy_file(entry.path(), native_dir.path() / name);
    std::filesystem::copy_file(entry.path(), emulated_dir.path() / name);
    const Ran native = Native(native_dir.path(), {"--fix", name});
    const Ran emulated = Emulated(emulated_dir.path(), {"--fix", name});
    EXPECT_EQ(emulated.status, native.status);
    EXPECT_EQ(emulated.out, native.out);
    EXPECT_EQ(Bytes(emulated_dir.path() / name), Bytes(native_dir.path() / name));
    EXPECT_EQ(datcheck_test::Listing(emulated_dir.path()),
              datcheck_test::Listing(native_dir.path()));
  }
}

}  // namespace

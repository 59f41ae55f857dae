// Running Windows programs under the Wine that scripts/wine built: one copy
// of its prepared prefix per test program, one wineserver kept running for
// all the runs, programs started side by side.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace wine_tier {

struct Session {
  std::filesystem::path root;    // scratch directory, removed at exit
  std::filesystem::path prefix;  // root/prefix, the WINEPREFIX
  std::string wine, wineserver;  // the programs
};

// The session, made on first use from WINE_TIER_WINE (the wine program) and
// WINE_TIER_PREFIX (the prefix to copy), which scripts/wine sets; nullptr
// when they are not set.
const Session* GetSession();

struct RunResult {
  int status = -1;  // exit status; -1 when it did not exit by itself
  bool timed_out = false;
  std::string out, err;
};

// Runs program (a Windows path or a Unix path Wine finds) with args under
// Wine, in the Unix directory cwd. Killed after timeout_seconds, and then
// tried once more.
// With access_checks the program is bound by file permissions though the
// tests run as root (tests/support/access_checks.h): a folder of mode 000
// is unreadable to it.
RunResult RunWindowsProgram(const Session& session, const std::filesystem::path& cwd,
                            const std::string& program, const std::vector<std::string>& args,
                            int timeout_seconds = 120, bool access_checks = false);

// The same under a Unix locale ("ru_RU.UTF-8": LANG and LC_ALL), which gives
// Wine its ANSI code page (1251 here) as the system locale gives Windows its;
// "" is the "C" locale of RunWindowsProgram (1252).
RunResult RunWindowsProgramInLocale(const Session& session, const std::string& locale,
                                    const std::filesystem::path& cwd, const std::string& program,
                                    const std::vector<std::string>& args, int timeout_seconds = 120,
                                    bool access_checks = false);

// Whether this system has locale, which a run in it needs.
bool LocaleInstalled(const std::string& locale);

// Runs a native program the same way (no Wine).
RunResult RunNativeProgram(const std::filesystem::path& cwd, const std::string& program,
                           const std::vector<std::string>& args, int timeout_seconds = 120,
                           bool access_checks = false);

// The Windows path of a Unix path, through Wine's Z: drive (Z: is /), or
// C:\... for files under the prefix's drive_c.
std::string WindowsPath(const Session& session, const std::filesystem::path& unix_path);

// Runs the jobs on up to threads threads at once and waits for all of them.
void RunInParallel(const std::vector<std::function<void()>>& jobs, unsigned threads);

}  // namespace wine_tier

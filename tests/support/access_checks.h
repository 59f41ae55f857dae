// File permissions that hold for root too. The tests run as root, whom a
// folder with mode 000 does not stop: root reads it by the capabilities
// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH. Without them root is bound by
// the mode bits like anyone, so a folder a test makes unreadable is
// unreadable to the program under test.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace test_support {

// The two capabilities that bypass read and search permissions.
inline constexpr int kBypassingCapabilities[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};

// For the rest of a scope this process is bound by file permissions: the
// two capabilities leave its effective set and come back afterwards.
// enforced() is false where the process could not drop them (then it had
// them not, or may not change them).
class AccessChecksEnforced {
 public:
  AccessChecksEnforced() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    for (const int cap : kBypassingCapabilities) lowered[cap / 32].effective &= ~(1u << (cap % 32));
    changed_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~AccessChecksEnforced() {
    if (changed_) ::syscall(SYS_capset, &header_, saved_);
  }
  AccessChecksEnforced(const AccessChecksEnforced&) = delete;
  AccessChecksEnforced& operator=(const AccessChecksEnforced&) = delete;

  bool enforced() const { return changed_ || ::geteuid() != 0; }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2] = {};
  bool changed_ = false;
};

struct ShellRun {
  int status = -1;  // the exit status; -1 when the command did not exit
  std::string out;
};

// Runs command with /bin/sh in dir, its standard error thrown away, in a
// child bound by file permissions: the two capabilities leave its bounding
// set before the shell starts, so neither the shell nor what it runs gets
// them back.
inline ShellRun RunShellWithAccessChecks(const std::filesystem::path& dir,
                                         const std::string& command) {
  ShellRun run;
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return run;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_ends[1], 1);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    for (const int cap : kBypassingCapabilities) ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  char chunk[4096];
  for (ssize_t n; (n = ::read(pipe_ends[0], chunk, sizeof chunk)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    run.out.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(pipe_ends[0]);
  int raw = 0;
  if (child > 0 && ::waitpid(child, &raw, 0) == child)
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

// Whether a folder with mode 000 keeps RunShellWithAccessChecks's children
// out here (not where root keeps its capabilities regardless).
inline bool UnreadableFoldersHold(const std::filesystem::path& scratch) {
  const std::filesystem::path locked = scratch / "access_probe";
  std::filesystem::create_directories(locked);
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  const bool held = RunShellWithAccessChecks(scratch, "ls access_probe").status != 0;
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
  std::filesystem::remove(locked);
  return held;
}

}  // namespace test_support

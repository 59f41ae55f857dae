#include "wine_session.h"

#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/access_checks.h"

extern char** environ;

namespace wine_tier {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The environment of every Wine program: the session's prefix, quiet
// debugging channels (errors still show), no Mono or Gecko installer, no
// crash handler, and
// the "C" locale, so that Wine's ANSI code page is 1252 as in hostsim (or the
// locale given, whose code page Wine takes as Windows takes the system's).
std::vector<std::string> WineEnvironment(const Session* session, const std::string& locale) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string var = *e;
    const std::string name = var.substr(0, var.find('='));
    if (name == "WINEPREFIX" || name == "WINEDEBUG" || name == "WINEDLLOVERRIDES" ||
        name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name.rfind("LC_", 0) == 0 ||
        name == "LANG" || name == "LANGUAGE")
      continue;
    env.push_back(var);
  }
  if (session != nullptr) {
    env.push_back("WINEPREFIX=" + session->prefix.string());
    env.push_back("WINEDEBUG=-all,err+all");
    // No crash handler either: a program that crashes ends, as it would
    // with nobody to answer the crash dialog.
    env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=;winedbg.exe=d");
  }
  env.push_back("LC_ALL=" + (locale.empty() ? std::string("C") : locale));
  if (!locale.empty()) env.push_back("LANG=" + locale);
  return env;
}

// Where the programs' output goes before it is read: removed at exit.
struct IoDirectory {
  fs::path path = fs::temp_directory_path() / ("wine_tier_io_" + std::to_string(getpid()));
  IoDirectory() { fs::create_directories(path); }
  ~IoDirectory() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

RunResult Spawn(const Session* session, const fs::path& cwd, std::vector<std::string> argv,
                int timeout_seconds, bool access_checks = false, const std::string& locale = "") {
  static std::atomic<int> counter{0};
  static const IoDirectory io;
  const fs::path& io_dir = io.path;
  const int n = counter++;
  const std::string out_path = (io_dir / (std::to_string(n) + ".out")).string();
  const std::string err_path = (io_dir / (std::to_string(n) + ".err")).string();

  // Everything the child needs, made before fork: after it only
  // async-signal-safe calls are allowed in a threaded program.
  const std::vector<std::string> env = WineEnvironment(session, locale);
  std::vector<char*> argv_c, env_c;
  for (std::string& a : argv) argv_c.push_back(a.data());
  argv_c.push_back(nullptr);
  for (const std::string& e : env) env_c.push_back(const_cast<char*>(e.c_str()));
  env_c.push_back(nullptr);
  const std::string cwd_text = cwd.string();

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setpgid(0, 0);  // its own group: a timeout kills Wine's helper processes too
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || null < 0 || chdir(cwd_text.c_str()) != 0) _exit(126);
    if (access_checks)
      for (const int cap : test_support::kBypassingCapabilities)
        prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    dup2(null, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(argv_c[0], argv_c.data(), env_c.data());
    _exit(127);
  }
  RunResult r;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  int raw = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &raw, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &raw, 0);
      r.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!r.timed_out && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  r.out = ReadFile(out_path);
  r.err = ReadFile(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return r;
}

struct OwnedSession {
  Session session;
  ~OwnedSession() {
    // Ends the wineserver this session started, then its files.
    Spawn(&session, session.root, {session.wineserver, "-k"}, 30);
    std::error_code ignored;
    fs::remove_all(session.root, ignored);
  }
};

std::unique_ptr<OwnedSession> MakeSession() {
  const char* wine = std::getenv("WINE_TIER_WINE");
  const char* prefix = std::getenv("WINE_TIER_PREFIX");
  if (wine == nullptr || prefix == nullptr) return nullptr;
  auto owned = std::make_unique<OwnedSession>();
  Session& s = owned->session;
  s.root = fs::temp_directory_path() / ("wine_tier_" + std::to_string(getpid()));
  fs::remove_all(s.root);
  fs::create_directories(s.root);
  s.prefix = s.root / "prefix";
  fs::copy(prefix, s.prefix, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  s.wine = wine;
  s.wineserver = (fs::path(wine).parent_path() / "wineserver").string();
  // One server for every run: starting one per program would cost more than
  // the program.
  const RunResult server = Spawn(&s, s.root, {s.wineserver, "-p"}, 30);
  if (server.status != 0) throw std::runtime_error("wineserver -p failed: " + server.err);
  return owned;
}

}  // namespace

const Session* GetSession() {
  static const std::unique_ptr<OwnedSession> owned = MakeSession();
  return owned ? &owned->session : nullptr;
}

RunResult RunWindowsProgram(const Session& session, const fs::path& cwd, const std::string& program,
                            const std::vector<std::string>& args, int timeout_seconds,
                            bool access_checks) {
  return RunWindowsProgramInLocale(session, "", cwd, program, args, timeout_seconds, access_checks);
}

RunResult RunWindowsProgramInLocale(const Session& session, const std::string& locale,
                                    const fs::path& cwd, const std::string& program,
                                    const std::vector<std::string>& args, int timeout_seconds,
                                    bool access_checks) {
  std::vector<std::string> argv = {session.wine, program};
  argv.insert(argv.end(), args.begin(), args.end());
  // Wine under qemu now and then deadlocks in its own thread pool before
  // the program runs (seen in wineboot on a loaded machine). A program that
  // hangs because of itself hangs again, so one more try hides nothing.
  RunResult r = Spawn(&session, cwd, argv, timeout_seconds, access_checks, locale);
  if (r.timed_out) {
    std::fprintf(stderr, "wine tier: %s timed out once; trying it again\n", program.c_str());
    r = Spawn(&session, cwd, std::move(argv), timeout_seconds, access_checks, locale);
  }
  return r;
}

bool LocaleInstalled(const std::string& locale) {
  const locale_t l = newlocale(LC_ALL_MASK, locale.c_str(), nullptr);
  if (l == nullptr) return false;
  freelocale(l);
  return true;
}

RunResult RunNativeProgram(const fs::path& cwd, const std::string& program,
                           const std::vector<std::string>& args, int timeout_seconds,
                           bool access_checks) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  return Spawn(nullptr, cwd, std::move(argv), timeout_seconds, access_checks);
}

std::string WindowsPath(const Session& session, const fs::path& unix_path) {
  const fs::path absolute = fs::absolute(unix_path).lexically_normal();
  const fs::path drive_c = session.prefix / "drive_c";
  std::string path;
  const fs::path relative = absolute.lexically_relative(drive_c);
  if (!relative.empty() && *relative.begin() != "..")
    path = "C:\\" + relative.string();
  else
    path = "Z:" + absolute.string();
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

void RunInParallel(const std::vector<std::function<void()>>& jobs, unsigned threads) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < std::max(1u, threads); ++t)
    pool.emplace_back([&] {
      for (std::size_t i; (i = next++) < jobs.size();) jobs[i]();
    });
  for (std::thread& t : pool) t.join();
}

}  // namespace wine_tier

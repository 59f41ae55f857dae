// Reads hostsim's command line into Options: each option and its value, the
// files and folders it names, and which options go together.
#include <sys/stat.h>

#include <algorithm>

#include "cli.h"
#include "common/code_page.h"

namespace hostsim::cli {
namespace {

std::uint32_t Number(const std::string& text, const std::string& what) {
  const std::optional<std::uint32_t> v = host_common::ParseNumber(text);
  if (!v) throw UsageError(host_common::BadNumber(what, text));
  return *v;
}

host_common::ParsedCall Call(const std::string& text) {
  host_common::ParsedCall parsed;
  std::string error;
  if (!host_common::ParseCall(text, host_common::CallTarget::kNumberOrExport, &parsed, &error))
    throw UsageError(error);
  return parsed;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file the command line names: a folder or nothing at all there is a
// mistake of the command line; a damaged file is the load's failure.
void CheckFilePath(const std::string& option, const std::string& path) {
  if (IsDirectory(path)) throw UsageError(option + " names a folder, not a file: " + path);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw UsageError(option + " " + path + ": no such file");
}

// True when --run comes before any --: the unknown options are then most
// likely the program's own.
bool RunsAProgram(int argc, char** argv) {
  for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i)
    if (std::string(argv[i]) == "--run") return true;
  return false;
}

// The command line, one word after another.
struct Reader {
  Reader(int count, char** words) : argc(count), argv(words) {}
  int argc;
  char** argv;
  int i = 1;
  std::vector<std::string> seen;  // the options that take one value

  std::string Option() const { return argv[i]; }
  // An option where the value should be means the value is missing.
  std::string Value() {
    if (i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0)
      throw UsageError(Option() + " needs a value");
    return argv[++i];
  }
  // Options that take one value must come once.
  void Once() {
    if (std::find(seen.begin(), seen.end(), Option()) != seen.end())
      throw UsageError(Option() + " given more than once");
    seen.push_back(Option());
  }
};

// --dll or --run, each once and not both.
void ReadImageOption(Reader& r, Options& o) {
  const std::string a = r.Option();
  std::string& path = a == "--dll" ? o.dll : o.program;
  if (!path.empty()) throw UsageError(a + " given more than once");
  if (!o.dll.empty() || !o.program.empty()) throw UsageError("--dll and --run exclude each other");
  path = r.Value();
  CheckFilePath(a, path);
}

// One option (with its value); false for an option hostsim does not have.
bool ReadOption(Reader& r, Options& o, bool& cwd_given) {
  const std::string a = r.Option();
  if (a == "--dll" || a == "--run") {
    ReadImageOption(r, o);
  } else if (a == "--exe") {
    r.Once();
    o.config.exe_path = r.Value();
    o.exe_given = true;
  } else if (a == "--cwd") {
    r.Once();
    o.config.cwd = r.Value();
    cwd_given = true;
    if (!IsDirectory(o.config.cwd.string()))
      throw UsageError("--cwd " + o.config.cwd.string() + " is not an existing folder");
  } else if (a == "--layout" || a == "--image") {
    r.Once();
    (a == "--layout" ? o.layout : o.image) = r.Value();
  } else if (a == "--base") {
    r.Once();
    o.base = Number(r.Value(), "--base");
  } else if (a == "--module-path-fails-from") {
    r.Once();
    o.config.module_path_fails_from = static_cast<int>(Number(r.Value(), a));
  } else if (a == "--move-file-fails") {
    o.config.move_file_failing_calls.insert(static_cast<int>(Number(r.Value(), a)));
  } else if (a == "--ansi-code-page") {
    r.Once();
    o.config.ansi_code_page = Number(r.Value(), a);
    if (!common::IsWindowsAnsiCodePage(o.config.ansi_code_page))
      throw UsageError("--ansi-code-page takes 874, 932, 936, 949, 950 or 1250 to 1258");
  } else if (a == "--call") {
    o.calls.push_back(Call(r.Value()));
  } else if (a == "--json" || a == "--summary") {
    (a == "--json" ? o.json : o.summary) = true;
  } else {
    return false;
  }
  return true;
}

// The options that exclude each other, and the defaults that follow from
// the others.
void CheckCombination(Options& o, bool cwd_given) {
  if (o.dll.empty() && o.program.empty()) throw UsageError("--dll or --run is required");
  if (o.json && o.summary) throw UsageError("--json and --summary exclude each other");
  if (!o.image.empty() && !o.layout.empty())
    throw UsageError("--image and --layout exclude each other");
  if (!o.image.empty() && !o.exe_given)
    o.config.exe_path = "C:\\Games\\" + std::filesystem::path(o.image).filename().string();
  if (!o.program.empty()) {
    if (!o.layout.empty() || !o.image.empty() || !o.calls.empty() || o.summary)
      throw UsageError("--layout, --image, --call and --summary go with --dll, not --run");
    if (!o.exe_given)
      o.config.exe_path = "C:\\Tools\\" + std::filesystem::path(o.program).filename().string();
    if (!cwd_given) o.config.cwd = std::filesystem::current_path();
  }
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
  Options o;
  Reader r(argc, argv);
  bool cwd_given = false;
  for (; r.i < argc; ++r.i) {
    const std::string a = r.Option();
    if (a == "--") {
      if (o.program.empty()) throw UsageError("arguments after -- need --run");
      o.config.arguments.assign(argv + r.i + 1, argv + argc);
      break;
    }
    if (ReadOption(r, o, cwd_given)) continue;
    if (RunsAProgram(argc, argv))
      throw UsageError("unknown option: " + a + " (the program's own arguments go after --: " +
                       "hostsim --run PROGRAM.exe -- " + a + " ...)");
    throw UsageError("unknown option: " + a);
  }
  CheckCombination(o, cwd_given);
  return o;
}

// "game" and "editor" always name the shipped layouts, whatever the current
// folder holds; a file of that name is ./game.
std::filesystem::path LayoutPath(const std::string& name) {
  if (name == "game" || name == "editor")
    return std::filesystem::path(HOSTSIM_LAYOUT_DIR) / (name + ".layout");
  if (IsDirectory(name)) throw UsageError("--layout names a folder, not a file: " + name);
  std::error_code ec;
  if (!std::filesystem::exists(name, ec)) throw UsageError("no layout file " + name);
  return name;
}

}  // namespace hostsim::cli

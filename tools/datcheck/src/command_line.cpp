#include "datcheck/command_line.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "common/text.h"
#include "datcheck/fix.h"
#include "datcheck/game.h"
#include "datcheck/game_json.h"
#include "datcheck/game_text.h"
#include "datcheck/install.h"
#include "datcheck/install_json.h"
#include "datcheck/install_text.h"
#include "datcheck/install_words.h"
#include "datcheck/platform.h"
#include "datcheck/printable.h"
#include "datcheck/running.h"
#include "datcheck/running_json.h"
#include "datcheck/running_text.h"
#include "datcheck/settings.h"
#include "datcheck/settings_json.h"
#include "datcheck/settings_text.h"
#include "datcheck/settings_words.h"

namespace datcheck {
namespace {

const char* kUsage =
    "usage: datcheck [--codepage N] [FILE...]\n"
    "       datcheck --install [FOLDER] [--json] [--codepage N]\n"
    "       datcheck --running [--json]\n"
    "       datcheck [--names | --season] [--plan] [--json] [--codepage N] FILE\n"
    "       datcheck --fix [--names | --season] [--json] [--codepage N] FILE\n"
    "       datcheck --game [--as game | --as editor] [--json] PROGRAM.exe\n"
    "\n"
    "Reads a reservenames.dat or season.dat with the plug-ins' own reader and\n"
    "prints, line by line, what the plug-in makes of it. The kind comes from the\n"
    "file's name unless --names or --season says it. Without arguments it checks\n"
    "the installation (--install) in the current folder when that holds the game,\n"
    "else in its own folder. A FOLDER given alone is checked as --install checks\n"
    "it; a DLL of the plug-ins given alone is named, with where it belongs.\n"
    "  --install  check the game's folder (FOLDER, or the current folder) and the\n"
    "           folders 3 levels below it: the game and editor programs, every DLL\n"
    "           of ours whatever its name, every settings file; what is wrong\n"
    "           between them, worst first\n"
    "  --running  with the game running: which of our DLLs the running game and\n"
    "           editor have loaded, from where, and whether each plug-in's changes\n"
    "           are in place in their memory (Windows only; it only reads)\n"
    "  --plan   season.dat: also list what each season plug-in writes, and where\n"
    "  --json   one JSON object instead of text\n"
    "  --fix    rewrite FILE in the encoding its plug-in reads (UTF-8 for\n"
    "           reservenames.dat, single-byte text without a mark for season.dat),\n"
    "           and line ends of a CR alone as CR LF, keep the original as\n"
    "           FILE.orig, then check it\n"
    "  --game   read the game's or the editor's executable (nothing is run) and\n"
    "           say which plug-ins fit it: fits, does-not-fit (and why) or\n"
    "           cannot-tell, with every place each one writes; a FILE named\n"
    "           *.exe is checked so without --game\n"
    "  --as     take the program for the game or the editor whatever its name\n"
    "           (the plug-ins tell them by the name: a renamed copy)\n"
    "  --codepage N  the code page a file saved as \"ANSI\" is in: 1250 Central\n"
    "           European, 1251 Cyrillic, 1252 Western, 1253 Greek, 1254 Turkish,\n"
    "           1255 Hebrew, 1256 Arabic, 1257 Baltic, 1258 Vietnamese, 874 Thai,\n"
    "           932 Japanese, 936 and 950 Chinese, 949 Korean. Without it: the\n"
    "           system's ANSI code page on Windows, 1252 elsewhere\n"
    "\n"
    "A line looks meant as an entry when its first token is a keyword (COUNTRY,\n"
    "TEAM; SEASON_START_YEAR) in any letter case, alone or followed by something\n"
    "other than a letter (a season.dat key followed by anything).\n"
    "Exit status: 0 all is as meant; 1 a line meant as an entry is not taken,\n"
    "reading stops at invalid UTF-8, or a warning (a line, the encoding, line\n"
    "ends, the file's name); 2 a file cannot be read, the command line is\n"
    "wrong, or --fix changed nothing because it could not. With --game: 0 when\n"
    "the report is made, whatever it says; 2 when the file cannot be read, is\n"
    "empty or is not a 32-bit Windows program. With --install: 0 nothing\n"
    "wrong, 1 warnings, 2 FOLDER cannot be read. With --running: 0 nothing\n"
    "wrong (or nothing running), 1 warnings, 2 the processes cannot be read.\n";

// Where the text goes: the two streams, each piece of text to the
// entry's own writer when it has one (Environment::write).
struct Streams {
  std::FILE* out;
  std::FILE* err;
  const std::function<void(std::FILE*, std::string_view)>& write;
};

void Put(const Streams& io, std::FILE* stream, std::string_view text) {
  if (io.write)
    io.write(stream, text);
  else
    std::fwrite(text.data(), 1, text.size(), stream);
}

int Usage(const Streams& io, const std::string& complaint) {
  Put(io, io.err, "datcheck: " + complaint + "\n" + kUsage);
  return 2;
}

// The command line as given, before anything is checked of how its options
// go together.
struct Options {
  bool help = false;
  bool no_arguments = false;  // as when datcheck.exe is double-clicked
  bool json = false;
  bool plan = false;
  bool fix = false;
  bool kind_given = false;
  bool game = false;
  bool install = false;
  bool running = false;
  std::optional<ProgramRole> as;
  FileKind kind = FileKind::kNames;
  std::vector<std::string> paths;
  // "ANSI" is read in: --codepage's, else the system's (RunDatcheck).
  CodePage code_page;
};

// One file to check: a program (--game, or a FILE named *.exe), or a
// settings file of kind; or what a player drops on datcheck.exe to ask what
// it is: a folder (its installation) or a DLL.
struct Target {
  std::string path;
  bool program = false;
  FileKind kind = FileKind::kNames;
  bool folder = false;
  bool dll = false;
};

// What differs between the kinds: the reader, a row of the table, what follows
// the table, the JSON tail.
template <typename Line, typename File>
struct KindReport {
  File (*check)(const std::string& path, const std::function<void(const Line&)>& on_line,
                const CodePage& code_page);
  std::function<std::string(const Line&)> text_line;
  std::function<std::string(const File&)> text_end;
  std::function<std::string(const File&, const std::vector<FileWarning>&)> json_tail;
};

// Prints the check of one file: its lines as they are read, then the summary
// and the file's warnings (text) or the tail (JSON).
template <typename Line, typename File>
int Report(const Options& o, FileKind kind, const std::string& path, const std::string& json_fix,
           const KindReport<Line, File>& report, const Streams& io) {
  const std::string name = Printable(path);
  const std::string header = TextHeader(name, kind, HasTxtEnding(path, kind));
  if (o.json) Put(io, io.out, JsonHead(name, kind));
  bool first = true;
  const File result = report.check(
      path,
      [&](const Line& line) {
        if (o.json) {
          Put(io, io.out, first ? "\n" : ",\n");
          Put(io, io.out, JsonLine(line));
        } else {
          if (first) Put(io, io.out, header);
          Put(io, io.out, report.text_line(line));
        }
        first = false;
      },
      o.code_page);
  const int status = ExitStatus(result);
  const std::vector<FileWarning> warnings =
      result.error.empty() ? FileWarnings(result, name) : std::vector<FileWarning>{};
  if (o.json) {
    Put(io, io.out, report.json_tail(result, warnings) + json_fix + JsonEnd(status));
  } else if (!result.error.empty()) {
    Put(io, io.err, "datcheck: " + name + ": " + result.error + "\n");
  } else {
    if (first) Put(io, io.out, header);
    Put(io, io.out, report.text_end(result) + TextFileWarnings(warnings, name));
  }
  return status;
}

int ReportFile(const Options& o, FileKind kind, const std::string& path,
               const std::string& json_fix, const Streams& io) {
  if (kind == FileKind::kNames) {
    const KindReport<NamesLine, NamesFile> names{
        CheckNamesFile, [](const NamesLine& line) { return TextLine(line); },
        [](const NamesFile& check) { return Paragraph(TextSummary(check)); },
        [](const NamesFile& check, const std::vector<FileWarning>& warnings) {
          return JsonTail(check, warnings);
        }};
    return Report(o, kind, path, json_fix, names, io);
  }
  std::uint64_t year_line = 0;  // the key line, once seen
  const KindReport<SeasonLine, SeasonFile> season{
      CheckSeasonFile,
      [&](const SeasonLine& line) {
        if (line.taken) year_line = line.raw.number;
        return TextLine(line, year_line);
      },
      [&](const SeasonFile& check) {
        return Paragraph(TextSummary(check)) + (o.plan ? TextPlan(check.year) : "");
      },
      [&](const SeasonFile& check, const std::vector<FileWarning>& warnings) {
        return JsonTail(check, warnings, o.plan);
      }};
  return Report(o, kind, path, json_fix, season, io);
}

// --game PROGRAM.exe: the program and each plug-in's verdict.
int ReportProgram(const Options& o, const std::string& path, const Streams& io) {
  const ProgramReport report = CheckProgram(path, o.as);
  if (o.json)
    Put(io, io.out, JsonProgram(report));
  else if (!report.error.empty())
    Put(io, io.err, "datcheck: " + Printable(path) + ": " + report.error + "\n");
  else
    Put(io, io.out, TextProgram(report));
  return ExitStatus(report);
}

// --fix FILE: the rewrite, then the check of what is there now.
int FixAndReport(const Options& o, FileKind kind, const std::string& path, const Streams& io) {
  const std::string name = Printable(path);
  const FixResult fix = FixFile(path, kind, o.code_page);
  if (fix.outcome == FixOutcome::kRefused) {
    if (o.json)
      Put(io, io.out, JsonFixRefused(name, kind, fix));
    else
      Put(io, io.err, "datcheck: --fix: " + name + ": not changed: " + fix.why + "\n");
    return 2;
  }
  if (!o.json) Put(io, io.out, TextFix(name, fix));
  return ReportFile(o, kind, path, o.json ? JsonFix(fix) : "", io);
}

// How far a long walk is, on one line of err that each step rewrites: shown
// once the walk has taken progress_after_ms, only on a console and not with
// --json; cleared before the report.
struct ProgressLine {
  const Streams& io;
  std::uint64_t start, shown_at = 0;
  std::size_t width = 0;  // of the line shown, 0 for none

  void Show(std::size_t entries, std::uint64_t after_ms) {
    const std::uint64_t now = platform::Milliseconds();
    if (now - start < after_ms || (width != 0 && now - shown_at < 100)) return;
    const std::string line = "looked at " + Thousands(entries) + " files and folders ...";
    Put(io, io.err, "\r" + line);
    std::fflush(io.err);
    width = std::max(width, line.size());
    shown_at = now;
  }
  void Clear() {
    if (width == 0) return;
    Put(io, io.err, "\r" + std::string(width, ' ') + "\r");
    std::fflush(io.err);
  }
};

// --install: the report, or why the folder cannot be read.
int ReportInstall(const Options& o, const Environment& env, const std::string& folder,
                  const Streams& io) {
  ProgressLine line{io, platform::Milliseconds()};
  WalkProgress progress;
  if (env.err_is_console && !o.json)
    progress = [&](std::size_t entries) { line.Show(entries, env.progress_after_ms); };
  const InstallReport report = CheckInstallation(folder, kInstallEntryLimit, progress, o.code_page);
  line.Clear();
  if (o.json)
    Put(io, io.out, JsonInstall(report));
  else if (!report.error.empty())
    Put(io, io.err, "datcheck: " + Printable(folder) + ": cannot be read: " + report.error + "\n");
  else
    Put(io, io.out, TextInstall(report));
  return ExitStatus(report);
}

// A DLL: which plug-in and version, and where it belongs; exit 2 for one
// that is none of ours.
int ReportDll(const Options& o, const std::string& path, const Streams& io) {
  std::optional<FoundDll> dll;
  if (!platform::IsPipeOrDevice(path)) dll = OurDll(path, path);
  if (!dll) {
    const std::string why = std::string("not a DLL of the ") + kProductName +
                            " (its version resource does not name them)";
    if (o.json)
      Put(io, io.out,
          "{\"file\":" + common::JsonString(Printable(path)) +
              ",\"error\":" + common::JsonString(why) + ",\"exit\":2}\n");
    else
      Put(io, io.err, "datcheck: " + Printable(path) + ": " + why + "\n");
    return 2;
  }
  Put(io, io.out, o.json ? JsonDroppedDll(*dll) : TextDll(*dll));
  return DroppedDllFix(*dll).empty() ? 0 : 1;
}

// --install's folder: the one given, else the current one. Without
// arguments, as when datcheck.exe is double-clicked: the current folder when
// it holds the game or the editor, else the program's own.
std::string InstallFolder(const Options& o, const Environment& env) {
  const std::string current = env.current_folder.empty() ? "." : env.current_folder;
  if (!o.no_arguments) return o.paths.empty() ? current : o.paths[0];
  if (HoldsGameOrEditor(env.current_folder) || env.program_folder.empty()) return current;
  return env.program_folder;
}

// --running: the game and editor processes and what each plug-in changed in
// them, or why they cannot be read.
int ReportRunning(const Options& o, const Streams& io) {
  const RunningReport report = CheckRunning();
  if (o.json)
    Put(io, io.out, JsonRunning(report));
  else if (!report.error.empty())
    Put(io, io.err, "datcheck: " + report.error + "\n");
  else
    Put(io, io.out, TextRunning(report));
  return ExitStatus(report);
}

// Reads the arguments into o, up to --help or the first that is wrong:
// returns the complaint, or "".
std::string ParseOptions(const std::vector<std::string>& args, Options* o) {
  o->no_arguments = args.empty();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      o->help = true;
      return "";
    }
    if (arg == "--json") {
      o->json = true;
    } else if (arg == "--plan") {
      o->plan = true;
    } else if (arg == "--fix") {
      o->fix = true;
    } else if (arg == "--game") {
      o->game = true;
    } else if (arg == "--install") {
      o->install = true;
    } else if (arg == "--running") {
      o->running = true;
    } else if (arg == "--as") {
      const std::string role = i + 1 < args.size() ? args[++i] : "";
      if (role == "game")
        o->as = ProgramRole::kGame;
      else if (role == "editor")
        o->as = ProgramRole::kEditor;
      else
        return "--as takes game or editor";
    } else if (arg == "--codepage") {
      const std::string number = i + 1 < args.size() ? args[++i] : "";
      std::uint32_t value = 0;
      const auto [end, error] =
          std::from_chars(number.data(), number.data() + number.size(), value);
      if (error != std::errc() || end != number.data() + number.size() || !IsAnsiCodePage(value))
        return "--codepage takes a Windows ANSI code page: 1250 to 1258, 874, 932, 936, 949 or 950";
      o->code_page = {value, true};
    } else if (arg == "--names" || arg == "--season") {
      o->kind = arg == "--names" ? FileKind::kNames : FileKind::kSeason;
      o->kind_given = true;
    } else if (arg.starts_with("-") && arg.size() > 1) {
      return "unknown option " + Printable(arg);
    } else {
      o->paths.push_back(arg);
    }
  }
  return "";
}

// Whether the options go together, and for each file what it is to be
// checked as: returns the complaint, or "".
std::string ValidateOptions(const Options& o, std::vector<Target>* targets) {
  if (o.no_arguments) return "";
  if (o.running)
    return o.install || o.plan || o.fix || o.kind_given || o.game || o.as || !o.paths.empty()
               ? "--running takes --json only"
               : "";
  if (o.install) {
    if (o.plan || o.fix || o.kind_given || o.game || o.as)
      return "--install takes a folder, --json and --codepage only";
    return o.paths.size() > 1 ? "--install takes one folder" : "";
  }
  if (o.paths.empty()) return "no file given";
  const bool options = o.json || o.plan || o.fix || o.kind_given || o.game || o.as;
  if (o.paths.size() > 1 && options) return "one file at a time with options";
  if (o.game && (o.plan || o.fix || o.kind_given || o.code_page.chosen))
    return "--game reads a program: no --plan, --fix, --names, --season or --codepage with it";

  // A program is what a player drops on datcheck.exe to ask which plug-ins
  // fit: a FILE named *.exe is checked as --game checks it. A folder dropped
  // is the installation to check, a DLL is asked what it is.
  for (const std::string& path : o.paths) {
    Target target{path, o.game || (!o.kind_given && HasProgramEnding(path)), o.kind};
    const bool plain = !o.kind_given && !o.plan && !o.fix && !o.as && !target.program;
    if (plain && !KindFromFileName(path, &target.kind)) {
      target.folder = platform::IsFolder(path);
      target.dll = !target.folder && !platform::IsPipeOrDevice(path) &&
                   (LoaderNameOf(path) == LoaderName::kLoadable || OurDll(path, path));
      if (target.folder || target.dll) {
        targets->push_back(target);
        continue;
      }
    }
    if (target.program) {
      if (o.plan || o.fix) return "--plan and --fix are for settings files";
    } else if (o.as) {
      return "--as is for a program: datcheck --game PROGRAM.exe --as game";
    } else if (!o.kind_given && !KindFromFileName(path, &target.kind)) {
      return Printable(path) +
             ": not named reservenames.dat or season.dat; say --names or --season";
    }
    if (o.plan && target.kind != FileKind::kSeason) return "--plan is for season.dat only";
    targets->push_back(target);
  }
  return "";
}

// Hands the checked command line to --install, --fix, or the check of each
// file in turn.
int Dispatch(const Options& o, const std::vector<Target>& targets, const Environment& env,
             const Streams& io) {
  if (o.running) return ReportRunning(o, io);
  if (o.no_arguments || o.install) return ReportInstall(o, env, InstallFolder(o, env), io);
  if (o.fix) return FixAndReport(o, targets[0].kind, targets[0].path, io);
  int status = 0;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (i != 0) Put(io, io.out, "\n");
    const Target& t = targets[i];
    status = std::max(status, t.folder    ? ReportInstall(o, env, t.path, io)
                              : t.dll     ? ReportDll(o, t.path, io)
                              : t.program ? ReportProgram(o, t.path, io)
                                          : ReportFile(o, t.kind, t.path, "", io));
  }
  return status;
}

int Run(const std::vector<std::string>& args, const Environment& env, const Streams& io) {
  Options o;
  std::string complaint = ParseOptions(args, &o);
  if (complaint.empty() && o.help) {
    Put(io, io.out, kUsage);
    return 0;
  }
  std::vector<Target> targets;
  if (complaint.empty()) complaint = ValidateOptions(o, &targets);
  if (!complaint.empty()) return Usage(io, complaint);
  if (!o.code_page.chosen) o.code_page.number = platform::AnsiCodePage();
  return Dispatch(o, targets, env, io);
}

}  // namespace

int RunDatcheck(const std::vector<std::string>& args, const Environment& env, std::FILE* out,
                std::FILE* err) {
  const Streams io{out, err, env.write};
  const int status = Run(args, env, io);
  if (env.alone_on_console) {
    std::fflush(err);
    Put(io, io.out, kPressEnter);
    std::fflush(out);
    if (env.wait_for_enter) env.wait_for_enter();
  }
  return status;
}

}  // namespace datcheck

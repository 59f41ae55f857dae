/*
 * Parses datcheck's command line and prints the check of one file as text or JSON. RunDatcheck
 * settles the options and the file kind, then ReportNames or ReportSeason fills a KindReport with
 * that kind's checker and formatters. Report streams each line as the checker hands it over, then
 * the summary or JSON tail. The exit status is ExitStatus's, or 2 for a wrong command line.
 */
#include "command_line.h"

#include <functional>
#include <string>
#include <string_view>

#include "check.h"
#include "json_output.h"
#include "printable.h"
#include "text_output.h"

namespace datcheck {
namespace {

const char* kUsage =
    "usage: datcheck [--names | --season] [--plan] [--json] FILE\n"
    "\n"
    "Reads a reservenames.dat or season.dat with the plug-ins' own reader and\n"
    "prints, line by line, what the plug-in makes of it. The kind comes from the\n"
    "file's name unless --names or --season says it.\n"
    "  --plan   season.dat: also list what each season plug-in writes, and where\n"
    "  --json   one JSON object instead of text\n"
    "\n"
    "A line looks meant as an entry when its first token is a keyword (COUNTRY,\n"
    "TEAM; SEASON_START_YEAR) in any letter case, alone or followed by something\n"
    "other than a letter (a season.dat key followed by anything).\n"
    "Exit status: 0 every such line is taken; 1 one is not, or reading stops at\n"
    "invalid UTF-8; 2 the file cannot be read, or the command line is wrong.\n";

// Prints the complaint and then the whole usage to err; 2 is the status the usage text gives a
// wrong command line.
int Usage(std::FILE* err, const std::string& complaint) {
  std::fprintf(err, "datcheck: %s\n%s", complaint.c_str(), kUsage);
  return 2;
}

struct Options {
  bool json = false;
  bool plan = false;
  FileKind kind = FileKind::kNames;
  // Points into argv; nullptr until a file argument is seen, which is how a second file or no file
  // is caught.
  const char* path = nullptr;
};

// What differs between the kinds: the reader, a row of the table, what follows
// the table, the JSON tail.
template <typename Line, typename File>
struct KindReport {
  File (*check)(const std::string& path, const std::function<void(const Line&)>& on_line);
  std::function<std::string(const Line&)> text_line;
  std::function<std::string(const File&)> text_end;
  std::function<std::string(const File&, int exit_status)> json_tail;
};

// Prints the check of one file: its lines as they are read, then the summary
// (text) or the tail (JSON).
template <typename Line, typename File>
int Report(const Options& o, const KindReport<Line, File>& kind, std::FILE* out, std::FILE* err) {
  const std::string name = Printable(o.path);
  const std::string header = TextHeader(name, o.kind);
  if (o.json) std::fputs(JsonHead(name, o.kind).c_str(), out);
  // Stays true until the checker hands over a line, so JSON puts a comma before every line but the
  // first.
  bool first = true;
  const File result = kind.check(o.path, [&](const Line& line) {
    if (o.json) {
      std::fputs(first ? "\n" : ",\n", out);
      std::fputs(JsonLine(line).c_str(), out);
    } else {
      // The header is printed only when something follows it: here before the first line, or
      // before the summary when the file had no lines. A file that could not be read and gave no
      // lines prints no header.
      if (first) std::fputs(header.c_str(), out);
      std::fputs(kind.text_line(line).c_str(), out);
    }
    first = false;
  });
  const int status = ExitStatus(result);
  if (o.json) {
    // The JSON tail is written even when reading failed, so the output still closes; it gets the
    // status to carry it.
    std::fputs(kind.json_tail(result, status).c_str(), out);
  } else if (!result.error.empty()) {
    std::fprintf(err, "datcheck: %s: %s\n", name.c_str(), result.error.c_str());
  } else {
    if (first) std::fputs(header.c_str(), out);
    std::fputs(kind.text_end(result).c_str(), out);
  }
  return status;
}

int ReportNames(const Options& o, std::FILE* out, std::FILE* err) {
  const KindReport<NamesLine, NamesFile> kind{
      CheckNamesFile, [](const NamesLine& line) { return TextLine(line); },
      [](const NamesFile& check) { return TextSummary(check); },
      [](const NamesFile& check, int status) { return JsonTail(check, status); }};
  return Report(o, kind, out, err);
}

int ReportSeason(const Options& o, std::FILE* out, std::FILE* err) {
  std::uint64_t year_line = 0;  // the key line, once seen
  const KindReport<SeasonLine, SeasonFile> kind{
      CheckSeasonFile,
      [&](const SeasonLine& line) {
        if (line.taken) year_line = line.raw.number;
        return TextLine(line, year_line);
      },
      [&](const SeasonFile& check) {
        return TextSummary(check) + (o.plan ? TextPlan(check.year) : "");
      },
      [&](const SeasonFile& check, int status) { return JsonTail(check, o.plan, status); }};
  return Report(o, kind, out, err);
}

}  // namespace

int RunDatcheck(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  Options o;
  bool kind_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, out);
      return 0;
    }
    if (arg == "--json") {
      o.json = true;
    } else if (arg == "--plan") {
      o.plan = true;
    } else if (arg == "--names" || arg == "--season") {
      o.kind = arg == "--names" ? FileKind::kNames : FileKind::kSeason;
      kind_given = true;
    } else if (arg.starts_with("-") && arg.size() > 1) {
      return Usage(err, "unknown option " + std::string(arg));
    } else if (o.path != nullptr) {
      return Usage(err, "one file at a time");
    } else {
      o.path = argv[i];
    }
  }
  if (o.path == nullptr) return Usage(err, "no file given");
  // A --names or --season flag wins over the file's name; without one, a name other than the two
  // kinds is refused.
  if (!kind_given && !KindFromFileName(o.path, &o.kind))
    return Usage(err, std::string(o.path) +
                          ": not named reservenames.dat or season.dat; say --names or --season");
  // Checked only after all arguments are read, so --plan may come before or after --season.
  if (o.plan && o.kind != FileKind::kSeason) return Usage(err, "--plan is for season.dat only");
  return o.kind == FileKind::kNames ? ReportNames(o, out, err) : ReportSeason(o, out, err);
}

}  // namespace datcheck

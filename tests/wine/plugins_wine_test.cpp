// The real plug-in DLLs under Wine against the same DLLs in hostsim. Each
// case is a host (hostsim's game and editor layouts, plus what the case
// adds), an executable name, a settings file and the hooked calls of the
// end-to-end suite. winehost (tools/winehost) runs it under Wine: Wine's
// loader, msvcrt, KERNEL32 and USER32, the real CPU. hostsim runs it in its
// emulated process. The two must agree on every byte written into the host,
// the final page protections, the DLL's VirtualProtect calls in order, its
// message boxes, and each hooked call's results. Any difference fails the
// case and names both values.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hostsim/hostsim.h"
#include "hostsim/layout.h"
#include "hostsim/report.h"
#include "support/host_bytes.h"
#include "support/json_reader.h"
#include "support/oracle.h"
#include "wine_session.h"
#include "winehost_report.h"

namespace {

using test_support::Junk;
using test_support::LittleEndian32;
using test_support::Wide;

namespace fs = std::filesystem;
using test_support::Json;
using wine_tier::HexField;
using wine_tier::WrittenBytes;

// ---- The cases ----

// What happens after the load, in order: a call of a hooked host routine, or
// a change to the host between calls.
struct Action {
  enum Kind { kCall, kBytes, kRoutine } kind = kCall;
  hostsim::Convention convention = hostsim::Convention::kThiscall;
  std::uint32_t address = 0;
  std::uint32_t ecx = 0;  // thiscall
  std::vector<std::uint32_t> args;
  std::vector<std::uint8_t> bytes;  // kBytes
  std::uint32_t value = 0;          // kRoutine: what it returns
};

Action Thiscall(std::uint32_t site, std::uint32_t ecx, std::vector<std::uint32_t> args) {
  Action a;
  a.convention = hostsim::Convention::kThiscall;
  a.address = site;
  a.ecx = ecx;
  a.args = std::move(args);
  return a;
}

Action Cdecl(std::uint32_t site, std::vector<std::uint32_t> args) {
  Action a;
  a.convention = hostsim::Convention::kCdecl;
  a.address = site;
  a.args = std::move(args);
  return a;
}

Action Bytes(std::uint32_t address, std::vector<std::uint8_t> bytes) {
  Action a;
  a.kind = Action::kBytes;
  a.address = address;
  a.bytes = std::move(bytes);
  return a;
}

Action Routine(std::uint32_t address, std::uint32_t value) {
  Action a;
  a.kind = Action::kRoutine;
  a.address = address;
  a.value = value;
  return a;
}

struct Case {
  std::string name;
  std::string dll;                   // file name in PLUGIN_DLL_DIR
  std::string exe;                   // the executable's file name
  std::string settings;              // plugins\<settings> ("" for none)
  std::optional<std::string> bytes;  // its contents; nullopt: a directory stands there
  bool relocate = false;             // its preferred base taken before the load
  std::string extra_layout;          // more layout lines: the club object
  // The game's layout with one line replaced by another ("" for as it is).
  std::string game_layout_line, game_layout_replacement;
  std::vector<Action> actions;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Case MakeCase(std::string name, std::string dll, std::string exe, std::string settings = "",
              std::optional<std::string> bytes = std::nullopt) {
  Case c;
  c.name = std::move(name);
  c.dll = std::move(dll);
  c.exe = std::move(exe);
  c.settings = std::move(settings);
  c.bytes = std::move(bytes);
  return c;
}

constexpr char kSeasonFile[] = "season.dat";
constexpr char kNamesFile[] = "reservenames.dat";
constexpr char kNames[] =
    "COUNTRY 14 \"%s B\"\n"
    "COUNTRY 21 \"%s R\xC3\xA9serve\"\n"
    "TEAM 3F1 \"Harbour Town Colts\"\n";

// Names at the limits: the game's club of 62 units and the emoji after it
// (country 14), an editor's "Club1" with 53 more units and the emoji
// (country 15), a team name of 70 units.
const std::string kLongNames =
    "COUNTRY 14 \"%s\xF0\x9F\x98\x80\"\n"
    "COUNTRY 15 \"%s" +
    std::string(53, 'z') +
    "\xF0\x9F\x98\x80\"\n"
    "TEAM 3F1 \"" +
    std::string(70, 'y') + "\"\n";

// A club object of the host and where the game keeps its name.
constexpr std::uint32_t kClub = 0x10000000;
constexpr std::uint32_t kClubName = kClub + 0x800;
constexpr char kClubLayout[] = "map 0x10000000 0x1000 0x04 0x00\n";

std::string Identifier(std::string text) {
  for (char& c : text)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return text;
}

// The game's call of its reserve-name routine for a club of team and country.
std::vector<Action> GameNameCall(std::uint32_t team, std::uint8_t country) {
  std::vector<std::uint8_t> tail = {0x5A, country, 0xA5};
  return {Bytes(kClub + 0xF0, LittleEndian32(team)), Bytes(kClub + 0xE9, tail),
          Thiscall(oracle::kGameReserve.site, kClub, {kClubName})};
}

// An editor's call: its number routines answer team and country, ECX the
// club object, the name slot's index on the stack.
std::vector<Action> EditorNameCall(const oracle::EditorReserveFacts& layout, std::uint32_t site,
                                   std::uint32_t team, std::uint32_t country, std::uint32_t index) {
  return {Routine(layout.team_routine, team), Routine(layout.country_routine, country),
          Thiscall(site, kClub, {index})};
}

void Append(std::vector<Action>& to, const std::vector<Action>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  auto add = [&cases](Case c) {
    c.name = Identifier(c.name);
    cases.push_back(std::move(c));
  };

  // The season plug-ins in every host name of the suite, with a year.
  const char* exes[] = {"Colvane.exe",   "COLVANE2016.EXE", ".colvane.exe", "EdColvane13.exe",
                        "EdColvane.exe", "XColvane.exe",    "Launcher.exe"};
  for (const char* dll : {"season_year_a", "season_year_b"})
    for (const char* exe : exes)
      add(MakeCase(std::string(dll) + "_" + exe, std::string(dll) + ".dll", exe, kSeasonFile,
                   "SEASON_START_YEAR 2015\n"));

  // Every settings file of the suite in each host that reads one.
  const struct {
    const char* name;
    std::optional<std::string> bytes;  // nullopt: no file
  } years[] = {
      {"NoFile", std::nullopt},
      {"Crlf2015", "SEASON_START_YEAR 2015\r\n"},
      {"Year0", "SEASON_START_YEAR 0"},
      {"RemarkAndCase", "# before\n  season_start_year\t-5 years\n"},
      {"Minus5", "SEASON_START_YEAR -5"},
      {"Int32Max", "SEASON_START_YEAR 2147483647"},
  };
  const struct {
    const char* dll;
    const char* exe;
  } season_hosts[] = {{"season_year_a", "Colvane.exe"},
                      {"season_year_a", "EdColvane13.exe"},
                      {"season_year_b", "Colvane.exe"}};
  for (const auto& h : season_hosts)
    for (const auto& y : years)
      add(MakeCase(std::string(h.dll) + "_" + h.exe + "_" + y.name, std::string(h.dll) + ".dll",
                   h.exe, y.bytes ? kSeasonFile : "", y.bytes));

  // reserve_names: the hook in every host name, with the names file.
  const char* name_exes[] = {"Colvane.exe",      "COLVANE2011.EXE",  ".colvane.exe",
                             "EdColvane13.exe",  "edcolvane13.exe",  "EdColvane14.exe",
                             "EdColvane13a.exe", "EdColvane013.exe", "EdColvane.exe",
                             "Launcher.exe",     "MyColvane.exe",    ".EdColvane13.exe"};
  for (const char* exe : name_exes)
    add(MakeCase(std::string("reserve_names_") + exe, "reserve_names.dll", exe, kNamesFile,
                 kNames));

  // The game's routine: a country pattern into each buffer in turn, the
  // fallback, a team entry; with and without the file, and relocated.
  for (const bool relocate : {false, true}) {
    for (const bool file : {true, false}) {
      Case c = MakeCase(std::string("reserve_names_game_calls") + (file ? "" : "_no_file") +
                            (relocate ? "_relocated" : ""),
                        "reserve_names.dll", "Colvane.exe", file ? kNamesFile : "",
                        file ? std::optional<std::string>(kNames) : std::nullopt);
      c.relocate = relocate;
      c.extra_layout = kClubLayout;
      c.actions.push_back(Bytes(kClubName, Wide(u"Easton")));
      Append(c.actions, GameNameCall(0x1234, 14));
      Append(c.actions, GameNameCall(0x1234, 21));
      Append(c.actions, GameNameCall(0x1234, 15));
      Append(c.actions, GameNameCall(0x3F1, 14));
      add(std::move(c));
    }
  }

  // A large file: 60,000 team entries (more than a fixed 16 MiB heap holds
  // while the list grows), and the call for the last one.
  {
    std::string teams;
    for (std::uint32_t team = 1; team <= 60000; ++team) {
      char line[64];
      std::snprintf(line, sizeof line, "TEAM %X \"Team number %u reserves\"\r\n", team, team);
      teams += line;
    }
    Case c = MakeCase("reserve_names_game_60000_teams", "reserve_names.dll", "Colvane.exe",
                      kNamesFile, teams);
    c.extra_layout = kClubLayout;
    c.actions.push_back(Bytes(kClubName, Wide(u"Easton")));
    Append(c.actions, GameNameCall(60000, 14));
    add(std::move(c));
  }

  // Names at the length limits: a pattern whose emoji (a surrogate pair)
  // falls across the cut, and a team name longer than an entry holds; in
  // the game (63 units) and in each editor (59 units).
  {
    Case c = MakeCase("reserve_names_game_long_names", "reserve_names.dll", "Colvane.exe",
                      kNamesFile, kLongNames);
    c.extra_layout = kClubLayout;
    c.actions.push_back(Bytes(kClubName, Wide(std::u16string(62, u'x'))));
    Append(c.actions, GameNameCall(0x1234, 14));
    Append(c.actions, GameNameCall(0x3F1, 14));
    add(std::move(c));
  }
  for (const auto& [exe, layout] : {std::pair<const char*, const oracle::EditorReserveFacts&>{
                                        "EdColvane13.exe", oracle::kEditor13Reserve},
                                    {"EdColvane14.exe", oracle::kEditorOtherReserve}}) {
    Case c = MakeCase(std::string("reserve_names_editor_long_names_") + exe, "reserve_names.dll",
                      exe, kNamesFile, kLongNames);
    c.extra_layout = kClubLayout;
    c.actions.push_back(Bytes(kClub + 16 + 60, Wide(u"Club1")));
    Append(c.actions, EditorNameCall(layout, layout.site, 0x1234, 15, 1));
    Append(c.actions, EditorNameCall(layout, layout.site, 0x3F1, 15, 1));
    add(std::move(c));
  }

  // The editors' routines: the counter's rotation, the number routines, a
  // team entry, the fallback without a file.
  const struct {
    const char* exe;
    std::uint32_t site;
    const oracle::EditorReserveFacts& layout;
  } editors[] = {
      {"EdColvane13.exe", oracle::kEditor13Reserve.site, oracle::kEditor13Reserve},
      {"EdColvane14.exe", oracle::kEditorOtherReserve.site, oracle::kEditorOtherReserve}};
  for (const auto& e : editors) {
    for (const bool file : {true, false}) {
      Case c =
          MakeCase(std::string("reserve_names_editor_calls_") + e.exe + (file ? "" : "_no_file"),
                   "reserve_names.dll", e.exe, file ? kNamesFile : "",
                   file ? std::optional<std::string>(kNames) : std::nullopt);
      c.extra_layout = kClubLayout;
      for (std::uint32_t i = 0; i < 4; ++i)
        c.actions.push_back(
            Bytes(kClub + 16 + 60 * i, Wide(u"Club" + std::u16string(1, char16_t(u'0' + i)))));
      c.actions.push_back(Bytes(e.layout.counter, LittleEndian32(3)));
      Append(c.actions, EditorNameCall(e.layout, e.site, 0x1234, 0x10E, 2));
      Append(c.actions, EditorNameCall(e.layout, e.site, 0x1234, 99, 0));
      Append(c.actions, EditorNameCall(e.layout, e.site, 0x3F1, 14, 1));
      add(std::move(c));
    }
  }

  // Hostile settings files: the defaults, nothing else written; then the
  // hooked routine's fallback name.
  const struct {
    const char* name;
    std::optional<std::string> bytes;
    bool every_host;
  } hostile[] = {
      {"Empty", "", true},
      {"BinaryJunk", Junk(64 * 1024), true},
      {"FiveMegabyteLine", "COUNTRY 14 SEASON_START_YEAR " + std::string(5 << 20, 'x'), false},
      {"NulBytes",
       std::string(64, '\0') + "SEASON_START_YEAR 1999\n" + std::string(3, '\0') +
           "COUNTRY 14 \"%s B\"\n" + std::string(1, '\0'),
       true},
      {"InvalidUtf8FirstByte", "\xFFSEASON_START_YEAR 1999\nCOUNTRY 14 \"%s B\"\n", true},
      {"Directory", std::nullopt, true},
  };
  const struct {
    const char* dll;
    const char* exe;
    const char* file;
    bool first_of_dll;
  } readers[] = {
      {"season_year_b", "Colvane.exe", kSeasonFile, true},
      {"season_year_a", "Colvane.exe", kSeasonFile, true},
      {"season_year_a", "EdColvane13.exe", kSeasonFile, false},
      {"reserve_names", "Colvane.exe", kNamesFile, true},
      {"reserve_names", "EdColvane13.exe", kNamesFile, false},
      {"reserve_names", "EdColvane14.exe", kNamesFile, false},
  };
  for (const auto& r : readers) {
    for (const auto& f : hostile) {
      if (!f.every_host && !r.first_of_dll) continue;
      Case c = MakeCase(std::string(r.dll) + "_" + r.exe + "_" + f.name,
                        std::string(r.dll) + ".dll", r.exe, r.file, f.bytes);
      if (std::string(r.dll) == "reserve_names") {
        c.extra_layout = kClubLayout;
        if (std::string(r.exe) == "Colvane.exe") {
          c.actions.push_back(Bytes(kClubName, Wide(u"Club")));
          Append(c.actions, GameNameCall(0x3F1, 14));
        } else {
          const bool build13 = std::string(r.exe) == "EdColvane13.exe";
          c.actions.push_back(Bytes(kClub + 16 + 60, Wide(u"Club")));
          Append(c.actions,
                 EditorNameCall(
                     build13 ? oracle::kEditor13Reserve : oracle::kEditorOtherReserve,
                     build13 ? oracle::kEditor13Reserve.site : oracle::kEditorOtherReserve.site,
                     0x3F1, 14, 1));
        }
      }
      add(std::move(c));
    }
  }

  // char_tables: the game at its preferred base and relocated, with the
  // length routine called for every kind; other hosts get nothing.
  for (const bool relocate : {false, true}) {
    Case c = MakeCase(std::string("char_tables_Colvane.exe") + (relocate ? "_relocated" : ""),
                      "char_tables.dll", "Colvane.exe");
    c.relocate = relocate;
    for (const std::int32_t kind :
         {1, 2, 3, 4, 5, 0, 6, 7, -1, -2, -100, INT32_MIN, INT32_MIN + 1, INT32_MAX})
      c.actions.push_back(Cdecl(oracle::kCharTableLengthSite, {static_cast<std::uint32_t>(kind)}));
    add(std::move(c));
  }
  // The page of the first cleared range reserved but not committed (its
  // neighbour is mapped instead, so Windows reserves the block around it):
  // Windows refuses the lift there, as hostsim refuses it on a page it does
  // not have, and every other write is made.
  {
    Case c = MakeCase("char_tables_Colvane.exe_data_page_not_committed", "char_tables.dll",
                      "Colvane.exe");
    c.game_layout_line = "map 0x024A3000 0x1000 0x04 0x00";
    c.game_layout_replacement = "map 0x024A4000 0x1000 0x04 0x00";
    c.actions.push_back(Cdecl(oracle::kCharTableLengthSite, {1}));
    add(std::move(c));
  }
  for (const char* exe : {"EdColvane13.exe", "EdColvane.exe", "Launcher.exe", "MyColvane.exe"})
    add(MakeCase(std::string("char_tables_") + exe, "char_tables.dll", exe));
  return cases;
}

// ---- One side's account of a case ----

struct ProtectCall {
  std::uint32_t address = 0, length = 0, protection = 0, previous = 0;
  bool ok = false;
};

std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

std::string Describe(const ProtectCall& p) {
  return Hex(p.address) + " +" + std::to_string(p.length) + " -> " + Hex(p.protection) +
         (p.ok ? ", was " + Hex(p.previous) : ", refused");
}

struct Message {
  std::string api, text, caption;
  std::uint32_t owner = 0, style = 0, answer = 0;
};

std::string Describe(const Message& m) {
  return m.api + " owner " + Hex(m.owner) + " style " + Hex(m.style) + " caption \"" + m.caption +
         "\" text \"" + m.text + "\" answered " + std::to_string(m.answer);
}

using Bytes_ = std::map<std::uint32_t, std::uint8_t>;  // address -> byte

struct CallOutcome {
  std::uint32_t eax = 0;
  std::optional<std::string> text;  // UTF-16 at EAX, as UTF-8
  bool faulted = false;
  bool esp_ok = false, callee_saved_ok = false, all_but_eax_ok = false;
  std::int64_t esp_offset = 0;  // actual minus expected
  std::vector<hostsim::HostCall> host_calls;
  Bytes_ writes;
};

struct Account {
  bool loaded = false;
  std::uint32_t entry_result = 0;
  std::uint32_t base = 0, preferred_base = 0, size = 0;
  std::string exe;                    // the executable's path as the DLL sees it
  std::vector<ProtectCall> protects;  // made by the DLL, in order
  std::vector<Message> messages;
  Bytes_ writes;  // by the load
  std::vector<CallOutcome> calls;
  std::map<std::uint32_t, std::uint32_t> protections;  // page -> protection at the end
  std::map<std::uint32_t, bool> image_pages;           // page -> part of an image (Wine)
};

// winehost's report as an account.
Account FromWine(const Json& j) {
  Account a;
  a.loaded = j["loaded"].boolean;
  a.entry_result = static_cast<std::uint32_t>(j["entry_result"].number);
  a.base = HexField(j["base"]);
  a.preferred_base = HexField(j["preferred_base"]);
  a.size = static_cast<std::uint32_t>(j["size"].number);
  a.exe = j["exe"].string;
  for (const Json& e : j["events"].items) {
    // Only the DLL's own calls: Wine's DLLs may call VirtualProtect for
    // themselves, hostsim has nothing of theirs to log.
    if (HexField(e["from"]) - a.base >= a.size) continue;
    if (e["type"].string == "protect") {
      a.protects.push_back({HexField(e["address"]), static_cast<std::uint32_t>(e["length"].number),
                            HexField(e["protection"]), HexField(e["previous"]), e["ok"].boolean});
    } else {
      a.messages.push_back({e["api"].string, e["text"].string, e["caption"].string,
                            HexField(e["owner"]), HexField(e["style"]),
                            static_cast<std::uint32_t>(e["answer"].number)});
    }
  }
  a.writes = WrittenBytes(j["writes"]);
  for (const Json& c : j["calls"].items) {
    CallOutcome o;
    o.eax = HexField(c["eax"]);
    if (c["text"].type == Json::Type::kString) o.text = c["text"].string;
    o.faulted = !c["fault"].string.empty();
    o.esp_ok = c["esp_ok"].boolean;
    o.callee_saved_ok = c["callee_saved_ok"].boolean;
    o.all_but_eax_ok = c["all_but_eax_ok"].boolean;
    o.esp_offset = std::int64_t{HexField(c["esp_actual"])} - HexField(c["esp_expected"]);
    for (const Json& h : c["host_calls"].items)
      o.host_calls.push_back({HexField(h["address"]), HexField(h["ecx"])});
    o.writes = WrittenBytes(c["writes"]);
    a.calls.push_back(std::move(o));
  }
  for (const Json& p : j["protections"].items) {
    const std::uint32_t first = HexField(p["address"]);
    for (std::uint32_t page = first; page < first + static_cast<std::uint32_t>(p["length"].number);
         page += hostsim::kPageSize) {
      a.protections[page] = HexField(p["protection"]);
      a.image_pages[page] = p["image"].boolean;
    }
  }
  return a;
}

// ---- Running both sides ----

const fs::path kLayoutDir = fs::path(TEST_DATA_DIR) / ".." / ".." / "tools" / "hostsim" / "layouts";

// A case's files: its directory under the prefix's drive C, the executable
// under the case's host name, the settings file, the layout of its extras.
struct Prepared {
  fs::path dir;
  std::vector<fs::path> layouts;
};

Prepared Prepare(const wine_tier::Session& session, const Case& c) {
  Prepared p;
  p.dir = session.prefix / "drive_c" / "cases" / c.name;
  fs::create_directories(p.dir / "plugins");
  fs::copy_file(fs::path(PLUGIN_DLL_DIR) / "winehost.exe", p.dir / c.exe,
                fs::copy_options::overwrite_existing);
  if (!c.settings.empty()) {
    const fs::path file = p.dir / "plugins" / c.settings;
    if (c.bytes) {
      std::ofstream(file, std::ios::binary) << *c.bytes;
    } else {
      fs::create_directories(file);
    }
  }
  p.layouts = {kLayoutDir / "game.layout", kLayoutDir / "editor.layout"};
  if (!c.game_layout_line.empty()) {
    std::ifstream in(p.layouts[0]);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t at = text.find(c.game_layout_line);
    if (at == std::string::npos) throw std::invalid_argument("no line " + c.game_layout_line);
    text.replace(at, c.game_layout_line.size(), c.game_layout_replacement);
    p.layouts[0] = p.dir / "game.layout";
    std::ofstream(p.layouts[0]) << text;
  }
  if (!c.extra_layout.empty()) {
    p.layouts.push_back(p.dir / "extra.layout");
    std::ofstream(p.layouts.back()) << c.extra_layout;
  }
  return p;
}

std::string CallText(const Action& a) {
  const char* conv = a.convention == hostsim::Convention::kCdecl     ? "cdecl"
                     : a.convention == hostsim::Convention::kStdcall ? "stdcall"
                                                                     : "thiscall";
  std::string text = std::string(conv) + ":" + Hex(a.address);
  if (a.convention == hostsim::Convention::kThiscall) text += ":ecx=" + Hex(a.ecx);
  for (std::uint32_t arg : a.args) text += ":arg=" + Hex(arg);
  return text;
}

std::vector<std::string> WinehostArgs(const wine_tier::Session& session, const Case& c,
                                      const Prepared& p) {
  std::vector<std::string> args = {
      "--dll", wine_tier::WindowsPath(session, fs::path(PLUGIN_DLL_DIR) / c.dll)};
  for (const fs::path& layout : p.layouts) {
    args.push_back("--layout");
    args.push_back(wine_tier::WindowsPath(session, layout));
  }
  if (c.relocate) args.push_back("--occupy-preferred-base");
  for (const Action& a : c.actions) {
    if (a.kind == Action::kCall) {
      args.push_back("--call");
      args.push_back(CallText(a));
    } else if (a.kind == Action::kBytes) {
      std::string hex;
      char b[4];
      for (std::uint8_t v : a.bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        hex += b;
      }
      args.push_back("--bytes");
      args.push_back(Hex(a.address) + ":" + hex);
    } else {
      args.push_back("--routine");
      args.push_back(Hex(a.address) + ":" + Hex(a.value));
    }
  }
  return args;
}

struct WineOutcome {
  Prepared prepared;
  wine_tier::RunResult run;
  Json report;
  bool parsed = false;
};

// Every case under Wine, side by side, once per test program.
const std::map<std::string, WineOutcome>& WineOutcomes() {
  static const std::map<std::string, WineOutcome> outcomes = [] {
    std::map<std::string, WineOutcome> out;
    const wine_tier::Session* session = wine_tier::GetSession();
    if (session == nullptr) return out;
    const std::vector<Case> cases = Cases();
    for (const Case& c : cases) out[c.name].prepared = Prepare(*session, c);
    std::vector<std::function<void()>> jobs;
    for (const Case& c : cases) {
      WineOutcome* o = &out[c.name];
      jobs.push_back([session, c, o] {
        o->run = wine_tier::RunWindowsProgram(*session, o->prepared.dir, c.exe,
                                              WinehostArgs(*session, c, o->prepared));
        o->parsed = test_support::ParseJson(o->run.out, &o->report);
      });
    }
    wine_tier::RunInParallel(jobs, std::max(2u, std::thread::hardware_concurrency()));
    return out;
  }();
  return outcomes;
}

struct Snapshot {
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> regions;
};

Snapshot TakeSnapshot(const hostsim::Process& p,
                      const std::vector<std::pair<std::uint32_t, std::uint32_t>>& regions) {
  Snapshot s;
  for (const auto& [address, length] : regions)
    s.regions.push_back({address, p.ReadMemory(address, length)});
  return s;
}

Bytes_ Changes(const Snapshot& before, const Snapshot& after) {
  Bytes_ out;
  for (std::size_t r = 0; r < before.regions.size(); ++r)
    for (std::size_t i = 0; i < before.regions[r].second.size(); ++i)
      if (before.regions[r].second[i] != after.regions[r].second[i])
        out[before.regions[r].first + static_cast<std::uint32_t>(i)] = after.regions[r].second[i];
  return out;
}

// The same case in hostsim, with the executable's path Wine reported and the
// DLL at the base Wine chose.
Account RunHostsim(const Case& c, const Prepared& prepared, const Account& wine) {
  hostsim::Config config;
  config.exe_path = wine.exe;
  config.cwd = prepared.dir;
  // A read of 5 MB through the emulated CPU takes more than the usual limit.
  config.instruction_limit = 4'000'000'000;
  hostsim::Process p(config);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> regions;
  for (const fs::path& file : prepared.layouts) {
    const hostsim::Layout layout = hostsim::ReadLayoutFile(file);
    hostsim::ApplyLayout(p, layout);
    for (const hostsim::LayoutEntry& e : layout.entries)
      if (e.kind == hostsim::LayoutEntry::kMap) {
        const std::uint32_t first = e.address & ~(hostsim::kPageSize - 1);
        const std::uint32_t end =
            (e.address + e.length + hostsim::kPageSize - 1) & ~(hostsim::kPageSize - 1);
        regions.push_back({first, end - first});
      }
  }
  Account a;
  const Snapshot before = TakeSnapshot(p, regions);
  // hostsim loads a DLL at its preferred base when that is free; Wine may
  // have put it elsewhere (always when the case takes the preferred base).
  // Loading it at Wine's base makes every address the DLL writes comparable.
  const std::optional<std::uint32_t> base =
      wine.loaded && wine.base != wine.preferred_base ? std::optional(wine.base) : std::nullopt;
  const hostsim::LoadResult load = p.LoadDll(fs::path(PLUGIN_DLL_DIR) / c.dll, base);
  a.loaded = load.ok();
  a.entry_result = load.entry_result;
  a.base = load.module.base;
  a.preferred_base = load.module.preferred_base;
  a.size = load.module.size;
  a.exe = config.exe_path;
  const Snapshot after = TakeSnapshot(p, regions);
  a.writes = Changes(before, after);
  for (const hostsim::Event& e : p.Events()) {
    if (e.type == hostsim::EventType::kProtect && e.from - a.base < a.size)
      a.protects.push_back({e.address, e.length, e.protection, e.previous, e.ok});
    if (e.type == hostsim::EventType::kMessage)
      a.messages.push_back({e.api, e.text, e.caption, e.owner, e.style, config.message_box_answer});
  }
  for (const Action& action : c.actions) {
    if (action.kind == Action::kBytes) {
      p.WriteMemory(action.address, action.bytes);
      continue;
    }
    if (action.kind == Action::kRoutine) {
      p.PlaceConstantRoutine(action.address, action.value);
      continue;
    }
    const Snapshot call_before = TakeSnapshot(p, regions);
    const hostsim::CallResult r =
        action.convention == hostsim::Convention::kThiscall
            ? p.Call(action.convention, action.address, action.ecx, action.args)
            : p.Call(action.convention, action.address, 0xECECECEC, action.args);
    CallOutcome o;
    o.eax = r.eax;
    o.faulted = !r.fault.empty();
    // The text by the rule winehost reads it with (host_common).
    if (!o.faulted) o.text = hostsim::ReturnedText(p, r.eax);
    o.esp_ok = r.esp_ok;
    o.callee_saved_ok = r.callee_saved_ok;
    o.all_but_eax_ok = r.all_but_eax_ok;
    o.esp_offset = std::int64_t{r.esp_actual} - r.esp_expected;
    o.host_calls = r.host_calls;
    o.writes = Changes(call_before, TakeSnapshot(p, regions));
    a.calls.push_back(std::move(o));
  }
  for (const auto& [address, length] : regions)
    for (std::uint32_t page = address; page < address + length; page += hostsim::kPageSize)
      a.protections[page] = p.Protection(page);
  return a;
}

// Pages of an image (a mapped executable or DLL) are copy-on-write under
// Windows, and Wine says so: it reports a writable image page as
// PAGE_WRITECOPY (0x08) or PAGE_EXECUTE_WRITECOPY (0x80), even after the page
// was lifted to 0x40 and written, where hostsim, which has no copy-on-write,
// says PAGE_READWRITE (0x04) or PAGE_EXECUTE_READWRITE (0x40). winehost's low
// host pages are part of its image, and the DLL's own pages of its; only
// there is the one read as the other.
std::uint32_t WithoutWriteCopy(std::uint32_t protection) {
  if (protection == common::kPageWriteCopy) return common::kPageReadWrite;
  if (protection == common::kPageExecuteWriteCopy) return common::kPageExecuteReadWrite;
  return protection;
}

std::string BytesText(const Bytes_& bytes) {
  std::string out;
  std::uint32_t next = 0;
  for (const auto& [address, byte] : bytes) {
    char text[16];
    if (out.empty() || address != next) {
      std::snprintf(text, sizeof text, "%s%08X:", out.empty() ? "" : " ", address);
      out += text;
    }
    std::snprintf(text, sizeof text, " %02x", byte);
    out += text;
    next = address + 1;
  }
  return out.empty() ? "(none)" : out;
}

std::string HostCallsText(const std::vector<hostsim::HostCall>& calls) {
  std::string out;
  for (const auto& h : calls)
    out += (out.empty() ? "" : ", ") + Hex(h.address) + " ecx " + Hex(h.ecx);
  return out.empty() ? "(none)" : out;
}

// Where a returned pointer lies, as both sides can agree on it: in the DLL's
// image (its own buffers; hostsim loads the DLL at Wine's base, so the
// address itself must agree), in the host's pages (likewise), or elsewhere:
// the heap, where a team entry's name lives in the names list. Heap
// addresses differ between any two implementations of Windows, so only the
// text there is compared.
std::string Where(std::uint32_t eax, const Account& side, const Account& sim) {
  if (eax - side.base < side.size) return "the DLL's image at +" + Hex(eax - side.base);
  if (sim.protections.count(eax & ~(hostsim::kPageSize - 1)) != 0)
    return "the host's memory at " + Hex(eax);
  return "elsewhere (the heap)";
}

class PluginsUnderWine : public ::testing::TestWithParam<Case> {};

TEST_P(PluginsUnderWine, AgreesWithHostsim) {
  const Case& c = GetParam();
  if (wine_tier::GetSession() == nullptr)
    GTEST_SKIP() << "no Wine: run by scripts/wine, which sets WINE_TIER_WINE and WINE_TIER_PREFIX";
  const WineOutcome& w = WineOutcomes().at(c.name);
  ASSERT_FALSE(w.run.timed_out) << "winehost did not finish; stderr:\n" << w.run.err;
  ASSERT_TRUE(w.parsed) << "winehost exit " << w.run.status << ", no report; stdout:\n"
                        << w.run.out << "\nstderr:\n"
                        << w.run.err;
  const Account wine = FromWine(w.report);
  const Account sim = RunHostsim(c, w.prepared, wine);
  SCOPED_TRACE("executable " + wine.exe + ", DLL at " + Hex(wine.base));

  // The load.
  EXPECT_EQ(wine.loaded, sim.loaded) << w.run.err;
  EXPECT_EQ(wine.entry_result, sim.entry_result);
  EXPECT_EQ(wine.base, sim.base);
  EXPECT_EQ(wine.base != wine.preferred_base, c.relocate) << "relocated only when asked";

  // The DLL's VirtualProtect calls, in order.
  std::vector<std::string> wine_protects, sim_protects;
  for (const ProtectCall& p : wine.protects) {
    ProtectCall n = p;
    const bool in_image =
        (p.address >= 0x401000 && p.address < 0x1178000) || p.address - wine.base < wine.size;
    if (in_image) n.previous = WithoutWriteCopy(p.previous);  // see WithoutWriteCopy
    wine_protects.push_back(Describe(n));
  }
  for (const ProtectCall& p : sim.protects) sim_protects.push_back(Describe(p));
  EXPECT_EQ(wine_protects, sim_protects);

  // Its message boxes, and what Wine's box showed.
  std::vector<std::string> wine_messages, sim_messages;
  for (const Message& m : wine.messages) wine_messages.push_back(Describe(m));
  for (const Message& m : sim.messages) sim_messages.push_back(Describe(m));
  EXPECT_EQ(wine_messages, sim_messages);
  for (const Json& e : w.report["events"].items) {
    if (e["type"].string != "message") continue;
    EXPECT_EQ(e["shown_caption"].string, e["caption"].string) << "the box Wine showed";
    EXPECT_EQ(e["shown_text"].string, e["text"].string) << "the box Wine showed";
  }

  // Every byte the load wrote into the host.
  EXPECT_EQ(BytesText(wine.writes), BytesText(sim.writes)) << "written by the load";

  // The hooked calls.
  ASSERT_EQ(wine.calls.size(), sim.calls.size());
  for (std::size_t i = 0; i < wine.calls.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i + 1) + " of " + std::to_string(wine.calls.size()));
    const CallOutcome& x = wine.calls[i];
    const CallOutcome& y = sim.calls[i];
    EXPECT_EQ(x.faulted, y.faulted) << w.report["calls"].items[i]["fault"].string;
    EXPECT_EQ(Where(x.eax, wine, sim), Where(y.eax, sim, sim)) << "EAX";
    EXPECT_EQ(x.text.value_or("(unreadable)"), y.text.value_or("(unreadable)")) << "text at EAX";
    EXPECT_EQ(x.esp_ok, y.esp_ok);
    EXPECT_EQ(x.esp_offset, y.esp_offset) << "ESP after the return minus the expected";
    EXPECT_EQ(x.callee_saved_ok, y.callee_saved_ok);
    EXPECT_EQ(x.all_but_eax_ok, y.all_but_eax_ok);
    EXPECT_EQ(HostCallsText(x.host_calls), HostCallsText(y.host_calls));
    EXPECT_EQ(BytesText(x.writes), BytesText(y.writes)) << "written by the call";
  }

  // The protection of every host page at the end.
  std::vector<std::string> differing;
  for (const auto& [page, protection] : sim.protections) {
    const auto it = wine.protections.find(page);
    if (it == wine.protections.end()) {
      differing.push_back(Hex(page) + ": Wine none, hostsim " + Hex(protection));
      continue;
    }
    const std::uint32_t got = wine.image_pages.at(page) ? WithoutWriteCopy(it->second) : it->second;
    if (got != protection)
      differing.push_back(Hex(page) + ": Wine " + Hex(it->second) + ", hostsim " + Hex(protection));
  }
  EXPECT_EQ(differing, std::vector<std::string>{}) << "final page protections";
}

INSTANTIATE_TEST_SUITE_P(Cases, PluginsUnderWine, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace

// What datcheck says of the "ANSI" files under tests/datcheck/files in a
// code page: the verdict words, the JSON fields, what --fix says and the
// bytes it writes. The native test reads each file with the options given;
// the Wine tier runs datcheck.exe in the locale whose ANSI code page the
// options name, without them, and expects the same.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace code_page_cases {

// "ANSI" files saved on Russian, Polish and Japanese systems, read in the
// code page datcheck takes without --codepage (natively 1252), where they
// are no text or read like another code page's letters, so --fix refuses;
// then with --codepage naming theirs, where the names show as --fix writes
// them, and it writes them so.
struct Case {
  const char* file;  // under files/
  std::vector<std::string> options;
  const char* verdict;
  const char* json_encoding;
  int json_code_page;
  const char* json_doubt;  // nullptr for null
  int fix_status;
  const char* fix_says;              // on stdout, or on stderr when refused
  std::optional<std::string> fixed;  // what --fix writes; nullopt: nothing
};

inline const Case kCases[] = {
    {"ansi_cyrillic/reservenames.dat",
     {},
     "Not UTF-8, and maybe not in code page 1252 (Western) either: reserve_names.dll takes no "
     "entries from it. Its first names in that code page: \"Ìîñêâà Ðåçåðâ\" (line 2), "
     "\"Ñïàðòàê-2\" (line 3), \"%s ìîë.\" (line 4).\n"
     "To fix: in Notepad, File > Save As, Encoding \"UTF-8\", Save (datcheck --fix cannot: in "
     "code page 1252 (Western) line 1 reads \"Ðåçåðâíûå\", which looks like letters of another "
     "code page; if that reads right, say so with --codepage 1252, else name the code page it is "
     "saved in with --codepage N (1250 Central European, 1251 Cyrillic, ",
     "windows-1252",
     1252,
     "looks_like_another",
     2,
     "datcheck: --fix: reservenames.dat: not changed: in code page 1252 (Western) line 1 reads "
     "\"Ðåçåðâíûå\", which looks like letters of another code page",
     std::nullopt},
    {"ansi_cyrillic/reservenames.dat",
     {"--codepage", "1251"},
     "Saved as \"ANSI\" in code page 1251 (Cyrillic), not UTF-8: reserve_names.dll takes no "
     "entries from it. Its first names, as --fix would write them: \"Москва Резерв\" (line 2), "
     "\"Спартак-2\" (line 3), \"%s мол.\" (line 4).\n"
     "To fix: in Notepad, File > Save As, Encoding \"UTF-8\", Save; or run: datcheck --fix "
     "--codepage 1251 reservenames.dat\n",
     "ansi",
     1251,
     nullptr,
     0,
     "Fixed: reservenames.dat: now UTF-8 (was \"ANSI\" in code page 1251 (Cyrillic)); the "
     "original is reservenames.dat.orig.\n",
     "# Резервные составы\r\nTEAM 3F1 \"Москва Резерв\"\r\nTEAM 1A2 \"Спартак-2\"\r\n"
     "COUNTRY 7 \"%s мол.\"\r\n"},
    {"ansi_polish/reservenames.dat",
     {},
     "Not UTF-8, and maybe not in code page 1252 (Western) either: reserve_names.dll stops "
     "reading at line 2, byte 21: only the 1 entry before it counts, and the 2 lines after it "
     "are lost. Its first names in that code page: \"£ódŸ Rezerwa\" (line 2), \"Wis³a Kraków "
     "II\" (line 3), \"%s (rez.)\" (line 4).\n",
     "windows-1252",
     1252,
     "looks_like_another",
     2,
     "in code page 1252 (Western) line 2 reads \"£ódŸ\", which looks like letters of another "
     "code page",
     std::nullopt},
    {"ansi_polish/reservenames.dat",
     {"--codepage", "1250"},
     "Its first names, as --fix would write them: \"Łódź Rezerwa\" (line 2), \"Wisła Kraków "
     "II\" (line 3), \"%s (rez.)\" (line 4).\n",
     "ansi",
     1250,
     nullptr,
     0,
     "Fixed: reservenames.dat: now UTF-8",
     "# Rezerwy\r\nTEAM 3F1 \"Łódź Rezerwa\"\r\nTEAM 1A2 \"Wisła Kraków II\"\r\n"
     "COUNTRY 9 \"%s (rez.)\"\r\n"},
    {"ansi_japanese/reservenames.dat",
     {},
     "Not UTF-8, and line 1 is no text in code page 1252 (Western): reserve_names.dll takes no "
     "entries from it.\n",
     "windows-1252",
     1252,
     "invalid",
     2,
     "not changed: line 1 holds bytes that are no text in code page 1252 (Western): it is likely "
     "saved in another code page; name the code page it is saved in with --codepage N",
     std::nullopt},
    {"ansi_japanese/reservenames.dat",
     {"--codepage", "932"},
     "Its first names, as --fix would write them: \"東京ヴェルディ控え\" (line 2), \"%s リザーブ\" "
     "(line 3).\n",
     "ansi",
     932,
     nullptr,
     0,
     "Fixed: reservenames.dat: now UTF-8",
     "# 控えチーム\r\nTEAM 3F1 \"東京ヴェルディ控え\"\r\nCOUNTRY 3 \"%s リザーブ\"\r\n"},
    // A Japanese file read as Cyrillic: the player named the code page, and
    // sees what it gives.
    {"ansi_japanese/reservenames.dat",
     {"--codepage", "1251"},
     "Its first names, as --fix would write them: \"“Њ‹ћѓ”ѓFѓ‹ѓfѓBЌT‚¦\" (line 2)",
     "ansi",
     1251,
     "looks_like_another",
     0,
     "Fixed: reservenames.dat: now UTF-8",
     std::nullopt},
    // season.dat from UTF-16 keeps what the code page has.
    {"unicode_polish/season.dat",
     {"--codepage", "1250"},
     "To fix: in Notepad, File > Save As, Encoding \"ANSI\", Save; or run: datcheck --fix "
     "--codepage 1250 season.dat\n",
     "utf-16le",
     1250,
     nullptr,
     0,
     "Fixed: season.dat: now \"ANSI\" in code page 1250 (Central European) (was UTF-16 LE); the "
     "original is season.dat.orig.\n",
     "# \xA3\xF3"
     "d\x9F\r\nSEASON_START_YEAR 2015\r\n"},
};

}  // namespace code_page_cases

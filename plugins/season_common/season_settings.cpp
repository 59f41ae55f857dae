#include "season_common/season_settings.h"

#include <cstddef>

#include "common/ascii.h"
#include "hostpatch/settings_file.h"

using hostpatch::LineVerdict;

constinit std::int32_t SeasonStartYear = kDefaultSeasonStartYear;

namespace {

// A key line: optional whitespace, the first field SEASON_START_YEAR (ASCII
// case ignored, the whole field), at least one whitespace, then a decimal
// integer with an optional sign directly before its first digit. Whatever
// follows the last digit is ignored.
constexpr std::uint8_t kSeasonKeyLength = sizeof kSeasonStartYearKey - 1;

// The magnitude is held saturated at 2^31. A number beyond the 32-bit range
// still makes a key line and is clamped: 2147483648 and more give 2147483647,
// -2147483649 and less give -2147483648 (as strtol would).
constexpr std::uint32_t kMagnitudeLimit = 0x80000000u;

enum class ScanState : std::uint8_t {
  kLeadingSpace,  // before the first field
  kField,         // inside the first field, which matches the key so far
  kGap,           // between the key and the number
  kSign,          // after a sign, waiting for its first digit
  kDigits,        // inside the number
  kSettled,       // the line is settled (settled_as says how); its rest changes nothing
};

bool IsSettingsSpace(unsigned char b) {
  return b == ' ' || b == '\t' || b == '\n' || b == '\v' || b == '\f' || b == '\r';
}

// The file's reader: the first key line so far, and the line being read in a
// few bytes whatever its length. The first field is compared with the key as
// it arrives, so a field that differs from it (a longer field always does)
// settles the line at once; the line reader then only looks for its end.
struct SeasonParser {
  const SeasonLineObserver* observer = nullptr;
  std::uint64_t line = 1;      // the line being read
  std::uint64_t key_line = 0;  // the first key line, 0 before it
  std::int32_t year = 0;       // its number

  ScanState state = ScanState::kLeadingSpace;
  SeasonLineKind settled_as = SeasonLineKind::kRemark;
  std::uint8_t field_length = 0;
  bool negative = false;
  std::uint32_t magnitude = 0;

  LineVerdict Settle(SeasonLineKind kind) {
    state = ScanState::kSettled;
    settled_as = kind;
    return LineVerdict::kSkipRest;
  }

  void AddDigit(unsigned char digit) {
    const std::uint32_t d = digit - '0';
    magnitude = magnitude > (kMagnitudeLimit - d) / 10 ? kMagnitudeLimit : magnitude * 10 + d;
  }

  std::int32_t ScannedYear() const {
    // 0 - magnitude in unsigned arithmetic: 2^31 becomes INT32_MIN exactly.
    if (negative) return static_cast<std::int32_t>(0u - magnitude);
    return magnitude >= kMagnitudeLimit ? INT32_MAX : static_cast<std::int32_t>(magnitude);
  }

  // The number has ended. The first key line gives the year and the plug-ins
  // read nothing after it; an observer is shown the rest of the file as well.
  LineVerdict FinishKeyLine() {
    if (key_line == 0) {
      key_line = line;
      year = ScannedYear();
    }
    Settle(SeasonLineKind::kKeyLine);
    return observer != nullptr ? LineVerdict::kSkipRest : LineVerdict::kStop;
  }

  LineVerdict Piece(const unsigned char* p, const unsigned char* const end) {
    // Most lines are remarks, settled by their first byte.
    if (state == ScanState::kLeadingSpace && !IsSettingsSpace(*p) &&
        common::AsciiUpper(*p) != static_cast<unsigned char>(kSeasonStartYearKey[0]))
      return Settle(SeasonLineKind::kRemark);
    switch (state) {
      case ScanState::kLeadingSpace:
        while (IsSettingsSpace(*p))
          if (++p == end) return LineVerdict::kMore;
        state = ScanState::kField;
        [[fallthrough]];
      case ScanState::kField:
        for (; field_length < kSeasonKeyLength; ++field_length) {
          // No letter of the key is white space, so a shorter field ends here too.
          if (common::AsciiUpper(*p) !=
              static_cast<unsigned char>(kSeasonStartYearKey[field_length]))
            return Settle(SeasonLineKind::kRemark);
          if (++p == end) {
            ++field_length;
            return LineVerdict::kMore;
          }
        }
        if (!IsSettingsSpace(*p)) return Settle(SeasonLineKind::kKeyJoined);
        state = ScanState::kGap;
        [[fallthrough]];
      case ScanState::kGap:
        while (IsSettingsSpace(*p))
          if (++p == end) return LineVerdict::kMore;
        if (*p == '+' || *p == '-') {
          negative = *p == '-';
          state = ScanState::kSign;
          if (++p == end) return LineVerdict::kMore;
        }
        [[fallthrough]];
      case ScanState::kSign:  // or the gap's end: a digit must come now
        if (!common::IsAsciiDigit(*p)) return Settle(SeasonLineKind::kNoNumber);
        state = ScanState::kDigits;
        [[fallthrough]];
      case ScanState::kDigits:
        while (common::IsAsciiDigit(*p)) {
          AddDigit(*p);
          if (++p == end) return LineVerdict::kMore;
        }
        return FinishKeyLine();
      case ScanState::kSettled:
        break;
    }
    return LineVerdict::kSkipRest;
  }

  // What the line is, now that it has ended.
  SeasonLineKind KindAtLineEnd() const {
    switch (state) {
      case ScanState::kLeadingSpace:
        return SeasonLineKind::kBlank;
      case ScanState::kField:
        return field_length == kSeasonKeyLength ? SeasonLineKind::kNoNumber
                                                : SeasonLineKind::kRemark;
      case ScanState::kGap:
      case ScanState::kSign:
        return SeasonLineKind::kNoNumber;
      case ScanState::kDigits:
        return SeasonLineKind::kKeyLine;
      case ScanState::kSettled:
        return settled_as;
    }
    return SeasonLineKind::kRemark;
  }

  void Report() const {
    const SeasonLineKind kind = KindAtLineEnd();
    const SeasonLineReport report{
        .line = line,
        .kind = kind,
        .year = kind == SeasonLineKind::kKeyLine ? ScannedYear() : 0,
        .read = key_line == 0 || key_line == line,
    };
    observer->line(observer->context, report);
  }

  bool End() {
    const bool go_on = state == ScanState::kDigits ? FinishKeyLine() != LineVerdict::kStop : true;
    if (observer != nullptr) Report();
    state = ScanState::kLeadingSpace;
    field_length = 0;
    negative = false;
    magnitude = 0;
    ++line;
    return go_on;
  }
};

}  // namespace

SeasonFileYear ReadSeasonFile(const char* path, const SeasonLineObserver* observer) {
  // A file that cannot be opened reads as one without a key line.
  common::FileCloser closer(hostpatch::OpenSettingsFile(path));
  if (closer.file == nullptr) return SeasonFileYear{false, 0, 0};
  return ReadSeasonStream(closer.file, observer);
}

SeasonFileYear ReadSeasonStream(std::FILE* file, const SeasonLineObserver* observer) {
  SeasonParser parser;
  parser.observer = observer;
  hostpatch::ReadStreamLines(file, parser);
  return SeasonFileYear{parser.key_line != 0, parser.year, parser.key_line};
}

void ReadSeasonSettings(const char* path) {
  const SeasonFileYear read = ReadSeasonFile(path);
  if (read.found) SeasonStartYear = read.year;
}

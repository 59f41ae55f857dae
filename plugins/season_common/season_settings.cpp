#include "season_settings.h"

#include <cstddef>

#include "hostpatch/settings_file.h"

constinit std::int32_t SeasonStartYear = kDefaultSeasonStartYear;

namespace {

// A key line: optional whitespace, the first field SEASON_START_YEAR (ASCII
// case ignored, the whole field), at least one whitespace, then a decimal
// integer with an optional sign directly before its first digit. Whatever
// follows the last digit is ignored.
constexpr char kSeasonKey[] = "SEASON_START_YEAR";
constexpr std::size_t kSeasonKeyLength = sizeof kSeasonKey - 1;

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
  kSkipLine,      // the line cannot be a key line; ignore it to its end
};

// The per-line state: a few bytes whatever the length of the line. The first
// field is compared with the key as it arrives, so a field that differs from
// the key (a field over 127 characters always does) is dropped at once and
// never stored.
struct SeasonLineScan {
  ScanState state = ScanState::kLeadingSpace;
  std::size_t field_length = 0;
  bool negative = false;
  std::uint32_t magnitude = 0;
  bool found = false;
  std::int32_t year = 0;
};

bool IsSettingsSpace(unsigned char b) {
  return b == ' ' || b == '\t' || b == '\n' || b == '\v' || b == '\f' || b == '\r';
}

bool IsDigit(unsigned char b) { return b >= '0' && b <= '9'; }

unsigned char FoldToUpper(unsigned char b) {
  return (b >= 'a' && b <= 'z') ? static_cast<unsigned char>(b - 32) : b;
}

void AddDigit(SeasonLineScan& scan, unsigned char digit) {
  const std::uint32_t d = digit - '0';
  scan.magnitude =
      scan.magnitude > (kMagnitudeLimit - d) / 10 ? kMagnitudeLimit : scan.magnitude * 10 + d;
}

std::int32_t ScannedYear(const SeasonLineScan& scan) {
  if (scan.negative) {
    // 0 - magnitude in unsigned arithmetic: 2^31 becomes INT32_MIN exactly.
    return static_cast<std::int32_t>(0u - scan.magnitude);
  }
  return scan.magnitude >= kMagnitudeLimit ? INT32_MAX : static_cast<std::int32_t>(scan.magnitude);
}

// Ends the search: the first key line wins and nothing after it is read.
bool FinishKeyLine(SeasonLineScan& scan) {
  scan.found = true;
  scan.year = ScannedYear(scan);
  return false;
}

bool ScanByte(void* context, unsigned char b) {
  auto& scan = *static_cast<SeasonLineScan*>(context);
  switch (scan.state) {
    case ScanState::kLeadingSpace:
      if (IsSettingsSpace(b)) return true;
      scan.state = ScanState::kField;
      [[fallthrough]];
    case ScanState::kField:
      if (IsSettingsSpace(b)) {
        scan.state = scan.field_length == kSeasonKeyLength ? ScanState::kGap : ScanState::kSkipLine;
      } else if (scan.field_length < kSeasonKeyLength &&
                 FoldToUpper(b) == static_cast<unsigned char>(kSeasonKey[scan.field_length])) {
        ++scan.field_length;
      } else {
        scan.state = ScanState::kSkipLine;
      }
      return true;
    case ScanState::kGap:
      if (IsSettingsSpace(b)) return true;
      if (b == '+' || b == '-') {
        scan.negative = (b == '-');
        scan.state = ScanState::kSign;
      } else if (IsDigit(b)) {
        AddDigit(scan, b);
        scan.state = ScanState::kDigits;
      } else {
        scan.state = ScanState::kSkipLine;
      }
      return true;
    case ScanState::kSign:
      if (IsDigit(b)) {
        AddDigit(scan, b);
        scan.state = ScanState::kDigits;
      } else {
        scan.state = ScanState::kSkipLine;
      }
      return true;
    case ScanState::kDigits:
      if (IsDigit(b)) {
        AddDigit(scan, b);
        return true;
      }
      return FinishKeyLine(scan);
    case ScanState::kSkipLine:
      return true;
  }
  return true;
}

bool ScanLineEnd(void* context) {
  auto& scan = *static_cast<SeasonLineScan*>(context);
  if (scan.state == ScanState::kDigits) return FinishKeyLine(scan);
  scan = SeasonLineScan{};
  return true;
}

}  // namespace

void ReadSeasonSettings(const char* path) {
  SeasonLineScan scan;
  // A file that cannot be opened reads as one without a key line.
  ReadFileLines(path, LineSink{&scan, ScanByte, ScanLineEnd});
  if (scan.found) SeasonStartYear = scan.year;
}

void ReadSeasonSettings() { ReadSeasonSettings(kSeasonSettingsPath); }

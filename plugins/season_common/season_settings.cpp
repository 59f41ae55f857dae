#include "season_settings.h"

#include <cstddef>

#include "common/ascii.h"
#include "hostpatch/settings_file.h"

constinit std::int32_t SeasonStartYear = kDefaultSeasonStartYear;

namespace {

// A key line: optional whitespace, the first field SEASON_START_YEAR (ASCII
// case ignored, the whole field), at least one whitespace, then a decimal
// integer with an optional sign directly before its first digit. Whatever
// follows the last digit is ignored.
constexpr std::size_t kSeasonKeyLength = sizeof kSeasonStartYearKey - 1;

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
  kSkipLine,      // the line is settled (skipped_as says how); ignore it to its end
};

// The per-line state: a few bytes whatever the length of the line. The first
// field is compared with the key as it arrives, so a field that differs from
// the key (a field longer than the key always does) is dropped at once and
// never stored.
struct SeasonLineScan {
  ScanState state = ScanState::kLeadingSpace;
  SeasonLineKind skipped_as = SeasonLineKind::kRemark;
  std::size_t field_length = 0;
  bool negative = false;
  std::uint32_t magnitude = 0;
};

struct SeasonReader {
  SeasonLineScan scan;
  const SeasonLineObserver* observer = nullptr;
  std::uint64_t line = 1;      // the line being scanned
  std::uint64_t key_line = 0;  // the first key line, 0 before it
  std::int32_t year = 0;       // its number
};

bool IsSettingsSpace(unsigned char b) {
  return b == ' ' || b == '\t' || b == '\n' || b == '\v' || b == '\f' || b == '\r';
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

void Skip(SeasonLineScan& scan, SeasonLineKind kind) {
  scan.state = ScanState::kSkipLine;
  scan.skipped_as = kind;
}

// The number has ended. The first key line gives the year and the plug-ins
// read nothing after it; an observer is shown the rest of the file as well.
bool FinishKeyLine(SeasonReader& r) {
  if (r.key_line == 0) {
    r.key_line = r.line;
    r.year = ScannedYear(r.scan);
  }
  Skip(r.scan, SeasonLineKind::kKeyLine);
  return r.observer != nullptr;
}

bool ScanByte(void* context, unsigned char b) {
  auto& r = *static_cast<SeasonReader*>(context);
  SeasonLineScan& scan = r.scan;
  switch (scan.state) {
    case ScanState::kLeadingSpace:
      if (IsSettingsSpace(b)) return true;
      scan.state = ScanState::kField;
      [[fallthrough]];
    case ScanState::kField:
      if (IsSettingsSpace(b)) {
        if (scan.field_length == kSeasonKeyLength)
          scan.state = ScanState::kGap;
        else
          Skip(scan, SeasonLineKind::kRemark);
      } else if (scan.field_length < kSeasonKeyLength &&
                 common::AsciiUpper(b) ==
                     static_cast<unsigned char>(kSeasonStartYearKey[scan.field_length])) {
        ++scan.field_length;
      } else {
        Skip(scan, scan.field_length == kSeasonKeyLength ? SeasonLineKind::kKeyJoined
                                                         : SeasonLineKind::kRemark);
      }
      return true;
    case ScanState::kGap:
      if (IsSettingsSpace(b)) return true;
      if (b == '+' || b == '-') {
        scan.negative = (b == '-');
        scan.state = ScanState::kSign;
      } else if (common::IsAsciiDigit(b)) {
        AddDigit(scan, b);
        scan.state = ScanState::kDigits;
      } else {
        Skip(scan, SeasonLineKind::kNoNumber);
      }
      return true;
    case ScanState::kSign:
      if (common::IsAsciiDigit(b)) {
        AddDigit(scan, b);
        scan.state = ScanState::kDigits;
      } else {
        Skip(scan, SeasonLineKind::kNoNumber);
      }
      return true;
    case ScanState::kDigits:
      if (common::IsAsciiDigit(b)) {
        AddDigit(scan, b);
        return true;
      }
      return FinishKeyLine(r);
    case ScanState::kSkipLine:
      return true;
  }
  return true;
}

// What the line scanned so far is, now that it has ended.
SeasonLineKind KindAtLineEnd(const SeasonLineScan& scan) {
  switch (scan.state) {
    case ScanState::kLeadingSpace:
      return SeasonLineKind::kBlank;
    case ScanState::kField:
      return scan.field_length == kSeasonKeyLength ? SeasonLineKind::kNoNumber
                                                   : SeasonLineKind::kRemark;
    case ScanState::kGap:
    case ScanState::kSign:
      return SeasonLineKind::kNoNumber;
    case ScanState::kDigits:
      return SeasonLineKind::kKeyLine;
    case ScanState::kSkipLine:
      return scan.skipped_as;
  }
  return SeasonLineKind::kRemark;
}

void ReportLine(const SeasonReader& r) {
  if (r.observer == nullptr) return;
  const SeasonLineKind kind = KindAtLineEnd(r.scan);
  const SeasonLineReport report{
      .line = r.line,
      .kind = kind,
      .year = kind == SeasonLineKind::kKeyLine ? ScannedYear(r.scan) : 0,
      .read = r.key_line == 0 || r.key_line == r.line,
  };
  r.observer->line(r.observer->context, report);
}

bool ScanLineEnd(void* context) {
  auto& r = *static_cast<SeasonReader*>(context);
  const bool go_on = r.scan.state == ScanState::kDigits ? FinishKeyLine(r) : true;
  ReportLine(r);
  r.scan = SeasonLineScan{};
  ++r.line;
  return go_on;
}

}  // namespace

SeasonFileYear ReadSeasonFile(const char* path, const SeasonLineObserver* observer) {
  SeasonReader reader;
  reader.observer = observer;
  // A file that cannot be opened reads as one without a key line.
  ReadFileLines(path, LineSink{&reader, ScanByte, ScanLineEnd});
  return SeasonFileYear{reader.key_line != 0, reader.year, reader.key_line};
}

void ReadSeasonSettings(const char* path) {
  const SeasonFileYear read = ReadSeasonFile(path);
  if (read.found) SeasonStartYear = read.year;
}

/*
 * Turns FormatStartDate's fixed-size buffer into a std::string for a year.
 */
#include "plan.h"

namespace datcheck {

std::string StartDateText(std::int32_t year) {
  char text[kStartDateTextCapacity];
  FormatStartDate(year, text, sizeof text);
  return text;
}

}  // namespace datcheck

// Dates and times as the phone data section words them, in a locale and a time zone: the
// time of day of a load, a date with its time for the status hint, and the observed range
// of the loaded activity ("Activity on …", "Activity from … to …"). Made once and reused;
// making one loads the locale's patterns.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tessaloom::ui::analysis {

class ActivityDateFormat {
 public:
  // The current locale, calendar and time zone of the process.
  ActivityDateFormat();
  // A given locale ("en_US") and time zone ("Europe/Berlin"), as tests pin them.
  ActivityDateFormat(const std::string& locale, const std::string& timeZone);
  ~ActivityDateFormat();
  ActivityDateFormat(ActivityDateFormat&&) noexcept;
  ActivityDateFormat& operator=(ActivityDateFormat&&) noexcept;

  // Dates are seconds since 2001-01-01T00:00:00Z.
  // The time of day alone, in the locale's short time style.
  std::string timeOfDay(double date) const;
  // The date in the locale's abbreviated style and the time in its short style.
  std::string dateAndTime(double date) const;
  // "Activity on " + the day when both ends fall on one calendar day, else "Activity from "
  // + start + " to " + end; month and day ("MMMd") when both ends fall in one calendar
  // year, else with the year ("MMMdy").
  std::string activityDates(std::pair<double, double> range) const;

 private:
  struct Formatters;
  std::unique_ptr<Formatters> formatters_;
};

}  // namespace tessaloom::ui::analysis

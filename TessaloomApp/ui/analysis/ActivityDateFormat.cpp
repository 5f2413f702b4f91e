/*
 * Turns timestamps into localized text through ICU. A constructor builds one set of formatters for
 * a locale and zone, and the public methods pick a format from it and pass the date through.
 * Whether a range reads as one day or two, with or without the year, is settled by asking the
 * calendar for its fields, so the answer follows the zone and calendar system. A missing format or
 * a date that is not finite gives empty text.
 */
#include "TessaloomApp/ui/analysis/ActivityDateFormat.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <array>
#include <cmath>

namespace tessaloom::ui::analysis {

namespace {

// Seconds from 1970-01-01 to 2001-01-01.
constexpr double kSecondsFrom1970To2001 = 978'307'200;

// ICU counts milliseconds from 1970, so date 0 becomes 978307200000.
UDate udate(double date) { return (date + kSecondsFrom1970To2001) * 1000.0; }

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

struct ActivityDateFormat::Formatters {
  std::unique_ptr<icu::Calendar> calendar;
  std::unique_ptr<icu::DateFormat> time;
  std::unique_ptr<icu::DateFormat> dateTime;
  std::unique_ptr<icu::SimpleDateFormat> monthDay;
  std::unique_ptr<icu::SimpleDateFormat> monthDayYear;

  // Takes ownership of `zone` and deletes it at the end; the calendar gets a clone and the formats
  // copy it.
  Formatters(const icu::Locale& locale, icu::TimeZone* zone) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.reset(icu::Calendar::createInstance(zone->clone(), locale, status));
    if (U_FAILURE(status)) calendar.reset();
    time.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    dateTime.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
    // `status` still carries a calendar failure here, and ICU does no work on a failed status, so
    // the month and day formats then stay null too.
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_SUCCESS(status)) {
      const auto make = [&](const char* skeleton) -> std::unique_ptr<icu::SimpleDateFormat> {
        UErrorCode error = U_ZERO_ERROR;
        const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), error);
        if (U_FAILURE(error)) return nullptr;
        auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, error);
        if (U_FAILURE(error)) return nullptr;
        return format;
      };
      monthDay = make("MMMd");
      monthDayYear = make("MMMdy");
    }
    for (icu::DateFormat* format : {time.get(), dateTime.get(), static_cast<icu::DateFormat*>(monthDay.get()),
                                    static_cast<icu::DateFormat*>(monthDayYear.get())}) {
      if (format == nullptr) continue;
      // The zone is set first so that it holds even without a calendar; setCalendar then swaps in
      // a clone of ours, which has the same zone.
      format->setTimeZone(*zone);
      if (calendar) format->setCalendar(*calendar);
    }
    delete zone;
  }

  static std::string format(const icu::DateFormat* format, double date) {
    if (format == nullptr || !std::isfinite(date)) return {};
    icu::UnicodeString out;
    format->format(udate(date), out);
    return utf8(out);
  }

  // The calendar's era, year and day of year of `date`; none when it cannot tell.
  std::optional<std::array<int32_t, 3>> dayOf(double date) const {
    if (!calendar || !std::isfinite(date)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Moves the shared calendar although the method is const; its time is scratch state that the
    // next call overwrites.
    calendar->setTime(udate(date), status);
    // Some calendars restart their years with a new era, so the year alone could match across two
    // eras.
    const int32_t era = calendar->get(UCAL_ERA, status);
    const int32_t year = calendar->get(UCAL_YEAR, status);
    const int32_t day = calendar->get(UCAL_DAY_OF_YEAR, status);
    if (U_FAILURE(status)) return std::nullopt;
    return std::array<int32_t, 3>{era, year, day};
  }
};

ActivityDateFormat::ActivityDateFormat()
    : formatters_(std::make_unique<Formatters>(icu::Locale::getDefault(), icu::TimeZone::createDefault())) {}

ActivityDateFormat::ActivityDateFormat(const std::string& locale, const std::string& timeZone)
    : formatters_(std::make_unique<Formatters>(
          icu::Locale(locale.c_str()), icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)))) {}

// Defaulted here, where Formatters is complete, because unique_ptr needs the full type to delete
// it. A moved-from object holds no formatters and may only be assigned to or destroyed.
ActivityDateFormat::~ActivityDateFormat() = default;
ActivityDateFormat::ActivityDateFormat(ActivityDateFormat&&) noexcept = default;
ActivityDateFormat& ActivityDateFormat::operator=(ActivityDateFormat&&) noexcept = default;

std::string ActivityDateFormat::timeOfDay(double date) const {
  return Formatters::format(formatters_->time.get(), date);
}

std::string ActivityDateFormat::dateAndTime(double date) const {
  return Formatters::format(formatters_->dateTime.get(), date);
}

std::string ActivityDateFormat::activityDates(std::pair<double, double> range) const {
  const auto start = formatters_->dayOf(range.first);
  const auto end = formatters_->dayOf(range.second);
  // Day numbers recur every year, so sameDay builds on sameYear. An end the calendar cannot place
  // makes both false, which selects the two-date wording with the year.
  const bool sameYear = start && end && (*start)[0] == (*end)[0] && (*start)[1] == (*end)[1];
  const bool sameDay = sameYear && (*start)[2] == (*end)[2];
  const icu::DateFormat* format =
      sameYear ? static_cast<const icu::DateFormat*>(formatters_->monthDay.get()) : formatters_->monthDayYear.get();
  if (sameDay) return "Activity on " + Formatters::format(format, range.first);
  return "Activity from " + Formatters::format(format, range.first) + " to " + Formatters::format(format, range.second);
}

}  // namespace tessaloom::ui::analysis

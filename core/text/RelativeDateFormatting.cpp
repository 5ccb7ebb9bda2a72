/*
 * Words the gap between two dates in a locale's language. An ICU calendar starts at `now` and is
 * measured against `date` from years down to seconds; the first unit with a nonzero difference
 * goes, with its signed count, to ICU's relative formatter. A failure in any ICU step gives an
 * empty string.
 */
#include "text/RelativeDateFormatting.hpp"

#include <array>
#include <cmath>
#include <memory>
#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

namespace quillmark {

namespace {

UDate icuDate(Date date) {
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

struct UnitStep {
    UCalendarDateFields field;
    URelativeDateTimeUnit unit;
};

// The order matters, since the search stops at the first nonzero unit. For a date 90 minutes
// ahead, years down to days give 0 and hours give 1, so the phrase speaks of one hour and the
// other 30 minutes are dropped.
constexpr std::array<UnitStep, 7> units{{
    {UCAL_YEAR, UDAT_REL_UNIT_YEAR},
    {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
    {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK},
    {UCAL_DATE, UDAT_REL_UNIT_DAY},
    {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},
    {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
    {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
}};

} // namespace

std::string relativeDateText(Date date, Date now, std::string_view localeName) {
    const icu::Locale locale = localeName.empty() ? icu::Locale::getDefault()
                                                  : icu::Locale::createCanonical(std::string(localeName).c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE,
                                             status);
    // The calendar and the formatter share one status, so this check must come before the calendar
    // pointer is used.
    if (U_FAILURE(status)) {
        return {};
    }
    calendar->setTime(icuDate(now), status);
    const UDate target = icuDate(date);
    // fieldDifference moves the calendar towards the target, so each smaller unit counts what remains.
    double offset = 0;
    // Dates less than a second apart leave every difference at 0 and are worded as zero seconds.
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const UnitStep& step : units) {
        const int32_t difference = calendar->fieldDifference(target, step.field, status);
        if (U_FAILURE(status)) {
            return {};
        }
        if (difference != 0) {
            offset = difference;
            unit = step.unit;
            break;
        }
    }
    icu::UnicodeString text;
    formatter.format(offset, unit, text, status);
    if (U_FAILURE(status)) {
        return {};
    }
    std::string result;
    text.toUTF8String(result);
    return result;
}

} // namespace quillmark

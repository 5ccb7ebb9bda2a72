/*
 * Formats dates and integers through ICU: each call builds its own formatter for the locale, fills
 * a UTF-16 string and converts that to UTF-8. Without a formatter, a date becomes an empty text
 * while an integer falls back to plain ungrouped digits.
 */
#include "text/DateAndNumberFormatting.hpp"

#include <chrono>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace quillmark {

namespace {

// ICU reads a NUL-terminated name, which a string_view does not promise, hence the copy.
icu::Locale locale(std::string_view name) {
    return name.empty() ? icu::Locale::getDefault() : icu::Locale::createCanonical(std::string(name).c_str());
}

std::string utf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

} // namespace

std::string abbreviatedDateTimeText(Date date, std::string_view localeName, std::string_view timeZoneID) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kMedium, locale(localeName)));
    if (!format) {
        return {};
    }
    if (!timeZoneID.empty()) {
        // The formatter takes ownership of the zone. ICU answers an unknown ID with a zone that
        // behaves as GMT, not with an error.
        format->adoptTimeZone(icu::TimeZone::createTimeZone(
            icu::UnicodeString::fromUTF8(icu::StringPiece(timeZoneID.data(), static_cast<int32_t>(timeZoneID.size())))));
    }
    // UDate is a double counting milliseconds since 1970.
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    icu::UnicodeString text;
    format->format(static_cast<UDate>(milliseconds), text);
    return utf8(text);
}

std::string localizedIntegerText(std::int64_t value, std::string_view localeName) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale(localeName), status));
    if (U_FAILURE(status) || !format) {
        return std::to_string(value);
    }
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(value), text);
    return utf8(text);
}

} // namespace quillmark

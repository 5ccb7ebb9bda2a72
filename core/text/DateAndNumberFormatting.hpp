#pragma once

#include "platform/Dates.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmark {

// A date and time as the live status shows them: the abbreviated date style and the standard
// time style of the locale ("Mar 1, 2026, 9:30:00 AM" in English). Empty names mean the
// process's current locale and time zone.
std::string abbreviatedDateTimeText(Date date, std::string_view localeName = {}, std::string_view timeZoneID = {});

// An integer as the locale writes it for a screen reader, grouping included ("1,234").
std::string localizedIntegerText(std::int64_t value, std::string_view localeName = {});

} // namespace quillmark

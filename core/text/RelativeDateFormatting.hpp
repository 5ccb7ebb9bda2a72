#pragma once

#include "platform/Dates.hpp"

#include <string>
#include <string_view>

namespace quillmark {

// `date` as a phrase relative to `now` with named forms and wide units: "now", "5 minutes ago",
// "yesterday", "in 2 hours". The unit is the largest calendar unit in which the two dates differ.
// An empty locale name means the process's current locale (from the environment).
std::string relativeDateText(Date date, Date now, std::string_view localeName = {});

} // namespace quillmark

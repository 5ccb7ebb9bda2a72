#pragma once

#include <string>
#include <string_view>

namespace quillmark {

// The text of a notification body in the freedesktop markup (<b>, <i>, <u>, <a href>, <img>, and
// XML entities): the tags are dropped and the entities decoded, so the phone never shows markup.
// A "<" that opens no tag and an "&" that starts no known entity stay as they are, as a server
// that shows bodies without markup would show them.
std::string plainTextFromNotificationMarkup(std::string_view markup);

} // namespace quillmark

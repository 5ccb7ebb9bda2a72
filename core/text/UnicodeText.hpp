#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmark {

// The one text-cutting rule: a text within the limit comes back unchanged; a longer one keeps the
// whole characters (grapheme clusters) from its start that fit together with a closing "…" (three
// bytes), so a character is never split. Limits count UTF-8 bytes.
std::string truncatedToUTF8Bytes(std::string_view text, std::size_t maximumUTF8Bytes);

// Whether the two texts are canonically equivalent (NFC and NFD spellings are equal), and, when
// ignoringCase is set, equal after default case folding as well.
bool isCanonicallyEqual(std::string_view first, std::string_view second, bool ignoringCase);

// Whether the pattern occurs in the text as whole characters, up to canonical equivalence (and
// case, when ignoringCase is set). An empty pattern is never found; "cafe" is not found in "café".
bool containsCanonically(std::string_view text, std::string_view pattern, bool ignoringCase);

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD; well-formed text comes back
// unchanged. Text read from files the system does not own goes through this before it is kept.
std::string repairingUTF8(std::string_view text);

// Removes Unicode white space and line breaks (the White_Space property) from both ends.
std::string trimmingWhitespaceAndNewlines(std::string_view text);

// Whether the text holds a control or format character (general categories Cc and Cf), or is not
// well-formed UTF-8.
bool containsControlCharacter(std::string_view text);

} // namespace quillmark

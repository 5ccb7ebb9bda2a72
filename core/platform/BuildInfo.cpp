/*
 * Gathers the values fixed by the build configuration into one dictionary and looks up text in any
 * such dictionary.
 */
#include "platform/BuildInfo.hpp"

#include "updates/QuillmarkProductConfiguration.hpp"

#include <BuildConfiguration.hpp>

namespace quillmark {

const InfoDictionary& mainBundleInfoDictionary() {
    // Built on the first call, and only once even if several threads arrive together, so later
    // calls return a reference to the same object.
    static const InfoDictionary dictionary = {
        {std::string(InfoDictionaryKey::bundleIdentifier), std::string(QUILLMARK_BUNDLE_IDENTIFIER)},
        {std::string(InfoDictionaryKey::shortVersionString), std::string(QUILLMARK_VERSION)},
        {std::string(InfoDictionaryKey::bundleVersion), std::string(QUILLMARK_BUILD_NUMBER)},
        {std::string(QuillmarkProductConfigurationKey::siteURL), std::string(QUILLMARK_SITE_URL)},
    };
    return dictionary;
}

std::optional<std::string> infoDictionaryText(const InfoDictionary& dictionary, std::string_view key) {
    const auto found = dictionary.find(key);
    if (found == dictionary.end()) {
        return std::nullopt;
    }
    // get_if gives null for another kind of value, where std::get would throw.
    if (const auto* text = std::get_if<std::string>(&found->second)) {
        return *text;
    }
    return std::nullopt;
}

} // namespace quillmark

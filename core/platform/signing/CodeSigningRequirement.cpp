#include "platform/signing/CodeSigningRequirement.hpp"

#include <algorithm>
#include <charconv>

namespace quillmark {

namespace {

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto start = text.find_first_not_of(" \t\r\n", at);
        if (start == std::string_view::npos) {
            break;
        }
        const auto end = std::min(text.find_first_of(" \t\r\n", start), text.size());
        result.push_back(text.substr(start, end - start));
        at = end;
    }
    return result;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isObjectIdentifier(std::string_view text) {
    // Arcs of digits separated by single dots, at least two arcs.
    if (text.empty() || !isDigit(text.front()) || !isDigit(text.back()) ||
        std::count(text.begin(), text.end(), '.') < 1 || text.find("..") != std::string_view::npos) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) { return isDigit(c) || c == '.'; });
}

bool isPlainValue(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '.' || c == '-';
    });
}

std::optional<std::size_t> certificateIndex(std::string_view text) {
    if (text == "leaf") {
        return 0;
    }
    if (text.empty() || text.size() > 3 || !std::all_of(text.begin(), text.end(), isDigit)) {
        return std::nullopt;
    }
    std::size_t index = 0;
    std::from_chars(text.data(), text.data() + text.size(), index);
    return index;
}

} // namespace

std::optional<CodeSigningRequirement> CodeSigningRequirement::parse(std::string_view text) {
    using Kind = Clause::Kind;
    const auto tokens = words(text);
    CodeSigningRequirement requirement;
    std::size_t at = 0;
    const auto next = [&](std::string_view expected) {
        if (at < tokens.size() && tokens[at] == expected) {
            ++at;
            return true;
        }
        return false;
    };
    do {
        if (next("anchor")) {
            if (!next("apple") || !next("generic")) {
                return std::nullopt;
            }
            requirement.m_clauses.push_back({Kind::trustedAnchor, 0, {}});
            continue;
        }
        if (!next("certificate") || at >= tokens.size()) {
            return std::nullopt;
        }
        // <n>[<key>] in one word.
        const std::string_view selector = tokens[at++];
        const auto open = selector.find('[');
        if (open == std::string_view::npos || !selector.ends_with(']')) {
            return std::nullopt;
        }
        const auto index = certificateIndex(selector.substr(0, open));
        const std::string_view key = selector.substr(open + 1, selector.size() - open - 2);
        if (!index) {
            return std::nullopt;
        }
        if (key.starts_with("field.") && isObjectIdentifier(key.substr(6)) && next("exists")) {
            requirement.m_clauses.push_back({Kind::extensionExists, *index, std::string(key.substr(6))});
        } else if (key == "subject.OU" && next("=") && at < tokens.size() && isPlainValue(tokens[at])) {
            requirement.m_clauses.push_back(
                {Kind::subjectOrganizationalUnit, *index, std::string(tokens[at++])});
        } else {
            return std::nullopt;
        }
    } while (next("and"));
    if (at != tokens.size() || requirement.m_clauses.empty()) {
        return std::nullopt;
    }
    return requirement;
}

bool CodeSigningRequirement::isSatisfiedBy(const SigningCertificateChain& chain) const {
    return std::all_of(m_clauses.begin(), m_clauses.end(), [&](const Clause& clause) {
        switch (clause.kind) {
        case Clause::Kind::trustedAnchor:
            // A chain exists only once it has been verified up to one of the anchors.
            return chain.size() > 0;
        case Clause::Kind::extensionExists:
            return chain.certificateHasExtension(clause.certificate, clause.value);
        case Clause::Kind::subjectOrganizationalUnit: {
            const auto units = chain.subjectOrganizationalUnits(clause.certificate);
            return std::find(units.begin(), units.end(), clause.value) != units.end();
        }
        }
        return false;
    });
}

} // namespace quillmark

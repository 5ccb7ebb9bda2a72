#pragma once

#include "platform/signing/SigningCertificateChain.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark {

// A code-signing requirement in its text form, as far as a publisher requirement needs: clauses
// joined by "and", each one of
//     anchor apple generic                      the chain ends in a trusted anchor
//     certificate <n>[field.<oid>] exists       certificate n (0 or "leaf" is the signer's own,
//                                               1 its issuer, ...) carries that extension
//     certificate <n>[subject.OU] = <value>     certificate n's subject has that unit
// The value is unquoted letters, digits, "." and "-". Any other text is refused.
class CodeSigningRequirement {
public:
    struct Clause {
        enum class Kind { trustedAnchor, extensionExists, subjectOrganizationalUnit };
        Kind kind = Kind::trustedAnchor;
        std::size_t certificate = 0;
        std::string value; // the object identifier, or the unit

        friend bool operator==(const Clause&, const Clause&) = default;
    };

    // Nothing when the text holds anything but the clauses above.
    static std::optional<CodeSigningRequirement> parse(std::string_view text);

    const std::vector<Clause>& clauses() const { return m_clauses; }

    // Whether a verified chain meets every clause.
    bool isSatisfiedBy(const SigningCertificateChain& chain) const;

private:
    std::vector<Clause> m_clauses;
};

} // namespace quillmark

#pragma once

#include <optional>
#include <string>

namespace quillmark {

struct HttpSessionConfiguration {
    // Trust anchors in PEM form, used instead of the system's certificate store. Production
    // leaves this empty; tests set it to their own certificate authority.
    std::optional<std::string> trustedCertificatesPEM;

    friend bool operator==(const HttpSessionConfiguration&, const HttpSessionConfiguration&) = default;
};

} // namespace quillmark

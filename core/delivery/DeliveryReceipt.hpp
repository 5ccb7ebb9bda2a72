#pragma once

#include "platform/Dates.hpp"
#include "platform/Hashing.hpp"

#include <optional>
#include <string>

namespace quillmark {

// The server accepted a publish: its message id when it named one, and when the answer came.
struct DeliveryReceipt {
    std::optional<std::string> remoteIdentifier;
    Date acceptedAt;

    friend bool operator==(const DeliveryReceipt&, const DeliveryReceipt&) = default;
};

} // namespace quillmark

template <> struct std::hash<quillmark::DeliveryReceipt> {
    std::size_t operator()(const quillmark::DeliveryReceipt& receipt) const noexcept {
        return quillmark::hashFields(receipt.remoteIdentifier, receipt.acceptedAt);
    }
};

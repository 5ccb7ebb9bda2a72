/*
 * Declares the interface through which one envelope is sent asynchronously, with the receipt as
 * the awaited result.
 */
#pragma once

#include "delivery/DeliveryEnvelope.hpp"
#include "delivery/DeliveryReceipt.hpp"

#include <boost/asio/awaitable.hpp>

namespace quillmark {

// Publishes one envelope.
class DeliveryTransport {
public:
    virtual ~DeliveryTransport() = default;

    // Taken by value, so a coroutine implementation owns the envelope across suspensions.
    virtual boost::asio::awaitable<DeliveryReceipt> deliver(DeliveryEnvelope envelope) const = 0;
};

} // namespace quillmark

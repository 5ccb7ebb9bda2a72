#pragma once

#include "model/LoginItemService.hpp"

#include <stdexcept>

namespace quillmark::testing {

// A login item kept in memory; it counts calls and can be told to fail registering.
class FakeLoginItemService final : public LoginItemService {
public:
    LoginItemStatus currentStatus = LoginItemStatus::notRegistered;
    bool failChanges = false;
    int registerCalls = 0;
    int unregisterCalls = 0;

    LoginItemStatus status() const override { return currentStatus; }
    void registerItem() override {
        ++registerCalls;
        if (failChanges) {
            throw std::runtime_error("The login item could not be registered.");
        }
        currentStatus = LoginItemStatus::enabled;
    }
    void unregisterItem() override {
        ++unregisterCalls;
        if (failChanges) {
            throw std::runtime_error("The login item could not be unregistered.");
        }
        currentStatus = LoginItemStatus::notRegistered;
    }
};

} // namespace quillmark::testing

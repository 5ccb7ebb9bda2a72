/*
 * Counts activation requests in a public field for tests to read; nothing is activated.
 */
#pragma once

#include "model/ApplicationActivator.hpp"

namespace quillmark::testing {

class FakeApplicationActivator final : public ApplicationActivator {
public:
    int activations = 0;

    void activate() override { ++activations; }
};

} // namespace quillmark::testing

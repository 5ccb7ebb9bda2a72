#pragma once

#include "model/ApplicationActivator.hpp"

namespace quillmark {

// Brings the application's visible windows to the front and asks the window manager to focus the
// one in use (or else the last of them).
class QtApplicationActivator final : public ApplicationActivator {
public:
    void activate() override;
};

} // namespace quillmark

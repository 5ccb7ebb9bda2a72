#pragma once

// The onboarding screens of `make screenshots`: every step, the subscribe step hidden and
// revealed with its confirmation, and the phone test in each of its states.

#include <QString>

#include <functional>

class QQuickWindow;

namespace quillmark::testing {

// `save` writes the window's picture under the name.
void writeOnboardingScreenshots(const std::function<void(QQuickWindow&, const QString&)>& save);

} // namespace quillmark::testing

#pragma once

namespace quillmark {

// Shows the main window (onboarding until setup is complete, else the dashboard), creating it when
// needed, and brings it to the front.
class MainWindowPresenter {
public:
    virtual ~MainWindowPresenter() = default;

    virtual void showMainWindow() = 0;
};

} // namespace quillmark

/*
 * Counts the requests to show the main window without opening one.
 */
#pragma once

#include "model/MainWindowPresenter.hpp"

namespace quillmark::testing {

class FakeMainWindowPresenter final : public MainWindowPresenter {
public:
    int shown = 0;

    void showMainWindow() override { ++shown; }
};

} // namespace quillmark::testing

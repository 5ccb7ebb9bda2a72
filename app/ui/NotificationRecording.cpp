#include "NotificationRecording.hpp"

#include "BuildConfiguration.hpp"
#include "model/DesktopEntryDisplayNames.hpp"
#include "platform/notifications/NotificationRecorder.hpp"

#include <cstdio>

namespace quillmark {

namespace {

void sayWhy(const std::string& reason) {
    std::fprintf(stderr, "quillmark: notifications are not recorded: %s\n", reason.c_str());
}

} // namespace

std::unique_ptr<NotificationRecorder> startNotificationRecording(const std::filesystem::path& folder,
                                                                 const std::string& busAddress) {
    NotificationRecorder::Configuration configuration;
    configuration.folder = folder;
    configuration.busAddress = busAddress;
    configuration.displayName = [](std::string_view id) {
        return DesktopEntryDisplayNames::displayName(id);
    };
    // The bundle identifier, and the desktop entry's name the program shows itself under.
    configuration.ownIdentifiers = {QUILLMARK_BUNDLE_IDENTIFIER, "quillmark"};
    configuration.onFailure = sayWhy;
    auto recorder = std::make_unique<NotificationRecorder>(std::move(configuration));
    try {
        recorder->start();
    } catch (const NotificationRecorderError& error) {
        sayWhy(error.what());
        return nullptr;
    }
    return recorder;
}

} // namespace quillmark

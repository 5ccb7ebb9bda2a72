#pragma once

// The application's side of the notification recorder: it records into the folder the user
// grants, names GTK applications as the Apps pane does, and, when it cannot record (no session
// bus, a bus that refuses monitoring, a database of another layout), says why once on standard
// error while the application runs on.

#include <filesystem>
#include <memory>
#include <string>

namespace quillmark {

class NotificationRecorder;

// The running recorder writing into `folder` (expectedNotificationFolderURL) what it sees on the
// bus at `busAddress` (empty: the session bus), or nothing when it could not start.
std::unique_ptr<NotificationRecorder> startNotificationRecording(const std::filesystem::path& folder,
                                                                 const std::string& busAddress = {});

} // namespace quillmark

#pragma once

namespace quillmark {

// Whether the application starts when the user logs in.
enum class LoginItemStatus {
    // No entry of ours exists.
    notRegistered,
    // Our entry exists and the desktop will start it.
    enabled,
    // Our entry exists but is hidden or switched off, so the desktop skips it.
    disabled,
};

// Registers the application as a login item. The status is the only record of the setting.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;

    virtual LoginItemStatus status() const = 0;
    // Both throw when the registration cannot be changed.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

} // namespace quillmark

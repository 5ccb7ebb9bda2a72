#pragma once

namespace quillmark {

// Brings the application in front of the others (before a modal panel, say).
class ApplicationActivator {
public:
    virtual ~ApplicationActivator() = default;

    virtual void activate() = 0;
};

} // namespace quillmark

#pragma once

#include <unistd.h>
#include <utility>

namespace quillmark {

// Owns one open file descriptor and closes it when destroyed.
class OwnedFileDescriptor {
public:
    OwnedFileDescriptor() = default;
    explicit OwnedFileDescriptor(int fd) : m_fd(fd) {}
    ~OwnedFileDescriptor() { reset(); }
    OwnedFileDescriptor(OwnedFileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    OwnedFileDescriptor& operator=(OwnedFileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    OwnedFileDescriptor(const OwnedFileDescriptor&) = delete;
    OwnedFileDescriptor& operator=(const OwnedFileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

    // Closes now; the result is close(2)'s (0, or -1 with errno).
    int close() { return m_fd >= 0 ? ::close(std::exchange(m_fd, -1)) : 0; }

private:
    void reset() {
        if (m_fd >= 0) {
            ::close(std::exchange(m_fd, -1));
        }
    }

    int m_fd = -1;
};

} // namespace quillmark

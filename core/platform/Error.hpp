#pragma once

#include <exception>
#include <string>

namespace quillmark {

// Base of every error type of ours. what() is a developer's description and never reaches users;
// users see texts chosen from an error's kind and data.
class Error : public std::exception {
public:
    explicit Error(std::string description) : m_description(std::move(description)) {}
    const char* what() const noexcept override { return m_description.c_str(); }

private:
    std::string m_description;
};

} // namespace quillmark

// The base of the program's own exceptions. Their message is what the user reads
// and may quote a text from the workbook, which can hold any character, U+0000
// included: what() is a C string and ends at the first one, message() carries
// the text whole with its length, and the error box shows message().
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    // The message as UTF-8.
    explicit Exception(const std::string &message) : std::runtime_error(message), m_message(message) {}

    const std::string &message() const noexcept { return m_message; }

private:
    std::string m_message;
};

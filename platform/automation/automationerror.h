// Errors raised on the program side of automation calls, each carrying the text
// the user reads, and the system texts for automation status codes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// A call through an empty automation object.
struct EVariantError : std::runtime_error {
    EVariantError() : std::runtime_error("Invalid variant operation") {}
};

// A failed automation call: unknown member, or a status code without a description.
struct EOleError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A failure reported by a status code (creation included); the message is the
// code's system text, or "OLE error XXXXXXXX".
struct EOleSysError : EOleError {
    EOleSysError(const std::string &message, std::uint32_t code) : EOleError(message), status(code) {}
    std::uint32_t status;
};

// The server reported an exception; the message is its description, trimmed.
struct EOleException : EOleError {
    using EOleError::EOleError;
};

namespace automation {

// The system text of a status code, trimmed, or "OLE error XXXXXXXX".
std::string statusText(std::uint32_t status);
// Drops trailing spaces, control characters and full stops.
std::string trimDescription(std::string text);

} // namespace automation

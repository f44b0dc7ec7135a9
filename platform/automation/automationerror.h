// Errors raised on the program side of automation calls, each carrying the text
// the user reads, and the system texts for automation status codes.
#pragma once

#include "exception.h"

#include <cstdint>
#include <string>

// A call through an empty automation object.
struct EVariantError : Exception {
    EVariantError() : Exception("Invalid variant operation") {}
};

// A failed automation call: unknown member, or a status code without a description.
struct EOleError : Exception {
    using Exception::Exception;
};

// A failure reported by a status code (creation included); the message is the
// code's system text, or "OLE error XXXXXXXX".
struct EOleSysError : EOleError {
    EOleSysError(const std::string &message, std::uint32_t code) : EOleError(message), status(code) {}
    std::uint32_t status;
};

// The server reported an exception; the message is its description, trimmed,
// every character of it kept (U+0000 included).
struct EOleException : EOleError {
    using EOleError::EOleError;
};

namespace automation {

// The system text of a status code, trimmed, or "OLE error XXXXXXXX".
std::string statusText(std::uint32_t status);
// Drops trailing spaces, control characters and full stops.
std::string trimDescription(std::string text);

} // namespace automation

// System texts for the automation status codes our servers and the registry
// report, and the trimming applied to every text shown from a call.
#include "automationerror.h"

#include <array>
#include <cstdio>
#include <utility>

namespace automation {

namespace {

constexpr std::array<std::pair<std::uint32_t, const char *>, 11> s_statusTexts{{
    {0x80004005, "Unspecified error"},
    {0x8007000E, "Not enough memory resources are available to complete this operation."},
    {0x80070057, "The parameter is incorrect."},
    {0x80020006, "Unknown name."},
    {0x80020003, "Member not found."},
    {0x80020005, "Type mismatch."},
    {0x8002000E, "Invalid number of parameters."},
    {0x8002000B, "Invalid index."},
    {0x80020009, "Exception occurred."},
    {0x800401F3, "Invalid class string"},
    {0x800401F0, "CoInitialize has not been called."},
}};

} // namespace

std::string trimDescription(std::string text)
{
    while (!text.empty()) {
        const auto last = static_cast<unsigned char>(text.back());
        if (last > ' ' && last != '.' && last != 0x7F)
            break;
        text.pop_back();
    }
    return text;
}

std::string statusText(std::uint32_t status)
{
    for (const auto &[code, text] : s_statusTexts)
        if (code == status)
            return trimDescription(text);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "OLE error %.8X", static_cast<unsigned>(status));
    return buffer;
}

} // namespace automation

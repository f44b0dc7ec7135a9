// The errors the reader raises: every one names the workbook file and what is
// wrong with it, as the user will read it through the automation layer.
#pragma once

#include <string>
#include <string_view>

namespace xlsx {

// Throws automation::DispatchException with the text
// "Cannot read the workbook '<path>': <problem>".
[[noreturn]] void raiseReadError(std::string_view path, std::string_view problem);

// The same for a fault inside one part of the package: "the part '<part>' <problem>".
[[noreturn]] void raisePartError(std::string_view path, std::string_view part, std::string_view problem);

} // namespace xlsx

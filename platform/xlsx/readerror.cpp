// Builds the user-facing descriptions of reader failures.
#include "readerror.h"

#include "dispatch.h"
#include "utf8.h"

namespace xlsx {

void raiseReadError(std::string_view path, std::string_view problem)
{
    std::string text = "Cannot read the workbook '";
    text += path;
    text += "': ";
    text += problem;
    std::u16string wide;
    appendUtf16Lossy(text, wide);
    throw automation::DispatchException(std::move(wide));
}

void raisePartError(std::string_view path, std::string_view part, std::string_view problem)
{
    std::string text = "the part '";
    text += part;
    text += "' ";
    text += problem;
    raiseReadError(path, text);
}

} // namespace xlsx

// Builds the user-facing descriptions of reader failures.
#include "readerror.h"

namespace xlsx {

namespace {

// The problem is a predicate that completes the sentence: "xl/styles.xml" and "is damaged" give
// "the part 'xl/styles.xml' is damaged".
std::string partProblem(std::string_view part, std::string_view problem)
{
    std::string text = "the part '";
    text += part;
    text += "' ";
    text += problem;
    return text;
}

} // namespace

ReadError::ReadError(std::string_view path, std::string_view part, std::string_view cell, std::string_view problem)
    : m_part(part), m_cell(cell)
{
    m_message = "Cannot read the workbook '";
    m_message += path;
    m_message += "': ";
    // Taken before the problem is appended, so problem() can return the tail of the one stored
    // text. For the path "a.xlsx" it is 26 + 6 + 3 = 35.
    m_problemAt = m_message.size();
    m_message += problem;
}

void raiseReadError(std::string_view path, std::string_view problem) { throw ReadError(path, {}, {}, problem); }

void raisePartError(std::string_view path, std::string_view part, std::string_view problem)
{
    throw ReadError(path, part, {}, partProblem(part, problem));
}

void raiseCellError(std::string_view path, std::string_view part, std::string_view cell, std::string_view problem)
{
    // The cell is only stored for cell(); partProblem does not add it to the text.
    throw ReadError(path, part, cell, partProblem(part, problem));
}

} // namespace xlsx

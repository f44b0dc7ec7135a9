// The errors the reader raises: every one names the workbook file and what is
// wrong with it, and where it is known the part and the cell. The reader knows
// nothing of automation; the spreadsheet server passes the text on to the program.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace xlsx {

// A workbook the reader refuses. message() is the whole text the user reads,
// "Cannot read the workbook '<path>': <problem>", as UTF-8 with every character
// the problem quotes, U+0000 included; what() gives the same text up to a first
// U+0000 only.
class ReadError : public std::exception {
public:
    ReadError(std::string_view path, std::string_view part, std::string_view cell, std::string_view problem);

    const char *what() const noexcept override { return m_message.c_str(); }
    const std::string &message() const noexcept { return m_message; }
    // The part at fault ("" for the package as a whole) and the cell ("" when no
    // single cell is at fault), as named in the message.
    const std::string &part() const noexcept { return m_part; }
    const std::string &cell() const noexcept { return m_cell; }
    // What is wrong, without the file's name: "the part '…' is damaged (…)".
    std::string_view problem() const noexcept { return std::string_view(m_message).substr(m_problemAt); }

private:
    std::string m_message;
    std::string m_part;
    std::string m_cell;
    std::size_t m_problemAt = 0;
};

// Throws ReadError with the text "Cannot read the workbook '<path>': <problem>".
[[noreturn]] void raiseReadError(std::string_view path, std::string_view problem);

// The same for a fault inside one part of the package: "the part '<part>' <problem>".
[[noreturn]] void raisePartError(std::string_view path, std::string_view part, std::string_view problem);

// The same for a fault in one cell of a part; the problem names the cell itself.
[[noreturn]] void raiseCellError(std::string_view path, std::string_view part, std::string_view cell,
                                 std::string_view problem);

} // namespace xlsx

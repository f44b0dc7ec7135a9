// What every package fuzz target does with its bytes: open them as a workbook the
// way the program does, then read the used range and the texts of columns A and
// B, as the item list would.
#pragma once

#include <string_view>

namespace fuzzing {

// Writes the bytes to an in-memory file, opens it and reads the texts. A refusal
// by the reader (any std::exception) is an expected outcome; anything else
// (a crash, a sanitizer report, a hang) is a finding.
void readWorkbook(std::string_view bytes);

// The fixed parts around the part under test. Each is a small valid part that
// makes the reader use the part under test: the sheet refers to the strings and
// styles, the strings and styles give the sheet something to show.
extern const char *const FixedSheet;   // numbers, shared strings and inline strings over several styles
extern const char *const FixedStrings; // four plain and rich strings
extern const char *const FixedStyles;  // custom and built-in formats, dates among them

} // namespace fuzzing

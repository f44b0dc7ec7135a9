// The whole package as the fuzz input: zip, relationships, workbook, sheet,
// shared strings and styles as the program opens them.
#include "workbookinput.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzzing::readWorkbook({reinterpret_cast<const char *>(data), size});
    return 0;
}

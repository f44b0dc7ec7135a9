// The styles part as the fuzz input, stored uncompressed in an otherwise fixed
// valid workbook, so that mutations reach its reader directly.
#include "storedzip.h"
#include "workbookinput.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    fuzzing::readWorkbook(fuzzing::storedZip(fuzzing::workbookEntries(fuzzing::FixedSheet, fuzzing::FixedStrings, input)));
    return 0;
}

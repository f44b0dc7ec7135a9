// The number-format renderer: a value and a format code as the fuzz input,
// rendered in both date systems with both sets of separators. Compiling and
// formatting never throw, so any exception is a finding too.
//
// Input: eight bytes of a double (little-endian), then the format code (UTF-8).
#include "numberformat.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < sizeof(double))
        return 0;
    double value;
    std::memcpy(&value, data, sizeof value);
    const std::string_view code(reinterpret_cast<const char *>(data) + sizeof value, size - sizeof value);
    const xlsx::NumberFormat format = xlsx::NumberFormat::compile(code);
    // The value under test, and values every section and date path sees.
    const double values[] = {value, -value, 0.0, 1.0, -1.5, 45123.759, 0.000123456, 1e15};
    const xlsx::Separators separators[] = {{u'.', u','}, {u',', u'.'}, {u',', u' '}};
    std::string out;
    for (const double shown : values) {
        for (const auto &separator : separators) {
            for (const bool date1904 : {false, true}) {
                out.clear();
                format.format(shown, separator, date1904, out);
            }
        }
    }
    return 0;
}

// The part checksum on libdeflate.
#include "checksum.h"

#include <libdeflate.h>

namespace xlsx {

std::uint32_t updateChecksum(std::uint32_t crc, const unsigned char *bytes, std::size_t size)
{
    return std::uint32_t(libdeflate_crc32(crc, bytes, size));
}

} // namespace xlsx

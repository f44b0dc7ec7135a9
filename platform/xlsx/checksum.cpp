// The part checksum on ISA-L.
#include "checksum.h"

#include <isa-l/crc.h>

namespace xlsx {

std::uint32_t updateChecksum(std::uint32_t crc, const unsigned char *bytes, std::size_t size)
{
    return crc32_gzip_refl(crc, bytes, std::uint64_t(size));
}

} // namespace xlsx

// CRC-32 of a part's bytes, as the zip directory states it, for parts stored
// without compression (the inflater sums the others itself). ISA-L sums with the
// processor's carry-less multiply instructions where it has them, several times
// as fast as zlib's table-driven loop.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xlsx {

// The running CRC-32 of crc's bytes followed by these, as zlib's crc32_z gives it
// (0 for no bytes yet).
std::uint32_t updateChecksum(std::uint32_t crc, const unsigned char *bytes, std::size_t size);

} // namespace xlsx

// CRC-32 of a part's inflated bytes, as the zip directory states it. libdeflate
// sums with the processor's carry-less multiply or CRC instructions where it has
// them, about three times as fast as zlib's table-driven loop, which alone would
// cost a quarter of inflating a large sheet.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xlsx {

// The running CRC-32 of crc's bytes followed by these, as zlib's crc32_z gives it
// (0 for no bytes yet).
std::uint32_t updateChecksum(std::uint32_t crc, const unsigned char *bytes, std::size_t size);

} // namespace xlsx

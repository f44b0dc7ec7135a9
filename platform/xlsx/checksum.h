// CRC-32 of a part's inflated bytes, as the zip directory states it. Summing
// every byte of a large sheet with the table-driven loop alone costs a quarter
// of inflating it; where the processor multiplies without carries, long pieces
// are folded 128 bytes at a time first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xlsx {

// The running CRC-32 of crc's bytes followed by these, as zlib's crc32_z gives it
// (0 for no bytes yet).
std::uint32_t updateChecksum(std::uint32_t crc, const unsigned char *bytes, std::size_t size);

} // namespace xlsx

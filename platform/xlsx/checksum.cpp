// Folding with carry-less multiplication: a 16-byte block times x^d modulo the
// CRC polynomial is congruent to the block d bits further on, so the blocks of a
// long piece fold into one, which zlib then sums with the rest. Bits are taken as
// zip takes them, the first byte's lowest bit the highest power.
#include "checksum.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace xlsx {

namespace {

#if defined(__x86_64__)

// Pieces shorter than this go to zlib whole.
constexpr std::size_t FoldFrom = 256;

// x^k modulo the CRC-32 polynomial, lowest power in bit 0.
constexpr std::uint32_t powerModulo(unsigned k)
{
    std::uint32_t value = 1;
    for (unsigned i = 0; i < k; ++i)
        value = (value & 0x80000000u) ? (value << 1) ^ 0x04C11DB7u : value << 1;
    return value;
}

// A factor for one half of a block: the remainder with its highest power in bit 0
// of the upper 32 bits, the order a block's bytes have. Multiplying two such
// operands puts the product one power low, so the power asked for is k - 1.
constexpr std::uint64_t factor(unsigned k)
{
    const std::uint32_t remainder = powerModulo(k - 1);
    std::uint64_t reflected = 0;
    for (unsigned i = 0; i < 32; ++i)
        if (remainder >> i & 1)
            reflected |= std::uint64_t(1) << (63 - i);
    return reflected;
}

// A block's first half (its higher powers) moves d + 64 bits, its second half d.
constexpr std::uint64_t Fold1024High = factor(1024 + 64), Fold1024Low = factor(1024);
constexpr std::uint64_t Fold512High = factor(512 + 64), Fold512Low = factor(512);
constexpr std::uint64_t Fold128High = factor(128 + 64), Fold128Low = factor(128);

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i block, __m128i factors)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(block, factors, 0x00), _mm_clmulepi64_si128(block, factors, 0x11));
}

// Folds the blocks from at on into rest, 16 bytes at a time, and sums the
// folded block and the bytes left over with zlib.
__attribute__((target("pclmul,sse2"))) std::uint32_t finish(__m128i rest, const unsigned char *bytes,
                                                            std::size_t at, std::size_t size)
{
    const __m128i by128 = _mm_set_epi64x(std::int64_t(Fold128Low), std::int64_t(Fold128High));
    for (; at + 16 <= size; at += 16)
        rest = _mm_xor_si128(fold(rest, by128), _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + at)));
    alignas(16) unsigned char last[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(last), rest);
    // zlib sums the folded block from a zero register (its ~0xFFFFFFFF), then the rest.
    const std::uint32_t folded = std::uint32_t(crc32_z(0xFFFFFFFFul, last, 16));
    return std::uint32_t(crc32_z(folded, bytes + at, size - at));
}

__attribute__((target("pclmul,sse2"))) std::uint32_t foldedChecksum(std::uint32_t crc, const unsigned char *bytes,
                                                                     std::size_t size)
{
    const auto load = [&](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + at)); };
    const __m128i by512 = _mm_set_epi64x(std::int64_t(Fold512Low), std::int64_t(Fold512High));
    const __m128i by128 = _mm_set_epi64x(std::int64_t(Fold128Low), std::int64_t(Fold128High));
    // Four independent chains keep the multiplier busy while each product is on its way.
    // The running sum enters as the register a zero-based sum starts from.
    __m128i x0 = _mm_xor_si128(load(0), _mm_cvtsi32_si128(int(~crc)));
    __m128i x1 = load(16), x2 = load(32), x3 = load(48);
    std::size_t at = 64;
    for (; at + 64 <= size; at += 64) {
        x0 = _mm_xor_si128(fold(x0, by512), load(at));
        x1 = _mm_xor_si128(fold(x1, by512), load(at + 16));
        x2 = _mm_xor_si128(fold(x2, by512), load(at + 32));
        x3 = _mm_xor_si128(fold(x3, by512), load(at + 48));
    }
    x1 = _mm_xor_si128(fold(x0, by128), x1);
    x2 = _mm_xor_si128(fold(x1, by128), x2);
    x3 = _mm_xor_si128(fold(x2, by128), x3);
    return finish(x3, bytes, at, size);
}

// The same with two blocks per multiplication, where the processor has it.
__attribute__((target("avx2,vpclmulqdq,pclmul"))) inline __m256i wideFold(__m256i blocks, __m256i factors)
{
    return _mm256_xor_si256(_mm256_clmulepi64_epi128(blocks, factors, 0x00),
                            _mm256_clmulepi64_epi128(blocks, factors, 0x11));
}

__attribute__((target("avx2,vpclmulqdq,pclmul"))) std::uint32_t wideFoldedChecksum(std::uint32_t crc,
                                                                                   const unsigned char *bytes,
                                                                                   std::size_t size)
{
    const auto *wide = reinterpret_cast<const __m256i *>(bytes);
    const __m256i by1024 = _mm256_set_epi64x(std::int64_t(Fold1024Low), std::int64_t(Fold1024High),
                                             std::int64_t(Fold1024Low), std::int64_t(Fold1024High));
    const __m128i by128 = _mm_set_epi64x(std::int64_t(Fold128Low), std::int64_t(Fold128High));
    __m256i x0 = _mm256_xor_si256(_mm256_loadu_si256(wide), _mm256_zextsi128_si256(_mm_cvtsi32_si128(int(~crc))));
    __m256i x1 = _mm256_loadu_si256(wide + 1), x2 = _mm256_loadu_si256(wide + 2), x3 = _mm256_loadu_si256(wide + 3);
    std::size_t at = 128;
    for (; at + 128 <= size; at += 128) {
        wide = reinterpret_cast<const __m256i *>(bytes + at);
        x0 = _mm256_xor_si256(wideFold(x0, by1024), _mm256_loadu_si256(wide));
        x1 = _mm256_xor_si256(wideFold(x1, by1024), _mm256_loadu_si256(wide + 1));
        x2 = _mm256_xor_si256(wideFold(x2, by1024), _mm256_loadu_si256(wide + 2));
        x3 = _mm256_xor_si256(wideFold(x3, by1024), _mm256_loadu_si256(wide + 3));
    }
    // Eight blocks in order, folded into the last.
    const __m128i blocks[8] = {_mm256_castsi256_si128(x0), _mm256_extracti128_si256(x0, 1),
                               _mm256_castsi256_si128(x1), _mm256_extracti128_si256(x1, 1),
                               _mm256_castsi256_si128(x2), _mm256_extracti128_si256(x2, 1),
                               _mm256_castsi256_si128(x3), _mm256_extracti128_si256(x3, 1)};
    __m128i rest = blocks[0];
    for (std::size_t i = 1; i < 8; ++i)
        rest = _mm_xor_si128(fold(rest, by128), blocks[i]);
    return finish(rest, bytes, at, size);
}

enum class Folding { None, Narrow, Wide };

Folding folding()
{
    static const Folding s_folding = [] {
        if (!__builtin_cpu_supports("pclmul") || !__builtin_cpu_supports("sse2"))
            return Folding::None;
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq"))
            return Folding::Wide;
        return Folding::Narrow;
    }();
    return s_folding;
}

#endif

} // namespace

std::uint32_t updateChecksum(std::uint32_t crc, const unsigned char *bytes, std::size_t size)
{
#if defined(__x86_64__)
    if (size >= FoldFrom) {
        switch (folding()) {
        case Folding::Wide:
            return wideFoldedChecksum(crc, bytes, size);
        case Folding::Narrow:
            return foldedChecksum(crc, bytes, size);
        case Folding::None:
            break;
        }
    }
#endif
    return std::uint32_t(crc32_z(crc, bytes, size));
}

} // namespace xlsx

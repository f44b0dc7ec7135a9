// The growing record array: what is stored survives every step of growth, from
// the heap's doubling through the move into huge blocks to later blocks.
#include "hugeblocks.h"
#include "prefault.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Record {
    std::uint64_t index;
    std::uint64_t check;
};
using Array = memory::ChunkedArray<Record>;

Record recordFor(std::size_t index)
{
    return {index, index * 0x9E3779B97F4A7C15u};
}

void expectRecords(const Array &array, std::size_t count)
{
    ASSERT_EQ(array.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(array[i].index, i);
        ASSERT_EQ(array[i].check, recordFor(i).check);
    }
}

// An array of count records; expecting many, it skips the heap and its blocks
// come faulted in ahead, and the records must be the same either way.
Array filled(std::size_t count, bool expectsMany)
{
    Array array;
    if (expectsMany)
        array.expectMany();
    for (std::size_t i = 0; i < count; ++i)
        array.push_back(recordFor(i));
    return array;
}

class ChunkedArrayGrowth : public testing::TestWithParam<std::size_t> {};

TEST_P(ChunkedArrayGrowth, KeepsEveryRecord)
{
    for (const bool expectsMany : {false, true})
        expectRecords(filled(GetParam(), expectsMany), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChunkedArrayGrowth, testing::Values(
    std::size_t(1),
    std::size_t(65),                     // past the first heap block
    Array::SmallRecords,                 // the heap block exactly full
    Array::SmallRecords + 1,             // moved into the first huge block
    Array::PerBlock + 1,                 // into a second huge block
    2 * Array::PerBlock + 3));           // and a third

TEST(ChunkedArray, StaysInPlaceOnceInHugeBlocks)
{
    Array array;
    for (std::size_t i = 0; i <= Array::SmallRecords; ++i)
        array.push_back(recordFor(i));
    const Record *first = &array[0];
    for (std::size_t i = Array::SmallRecords + 1; i < 2 * Array::PerBlock; ++i)
        array.push_back(recordFor(i));
    EXPECT_EQ(&array[0], first);
    expectRecords(array, 2 * Array::PerBlock);
}

TEST(ChunkedArray, MovesAndShrinks)
{
    for (const std::size_t count : {std::size_t(10), Array::SmallRecords + 10}) {
        Array array;
        for (std::size_t i = 0; i < count; ++i)
            array.push_back(recordFor(i));
        Array moved(std::move(array));
        EXPECT_EQ(array.size(), 0u);
        array = std::move(moved); // assignment swaps: the empty one goes back
        EXPECT_EQ(moved.size(), 0u);
        array.resize(count - 5);
        array.push_back(recordFor(count - 5));
        expectRecords(array, count - 4);
        // A moved-from array is empty and usable.
        moved.push_back(recordFor(0));
        expectRecords(moved, 1);
    }
}

// Trimming keeps every record, gives a sparse last block back to the heap, and
// the array grows on afterwards as before.
class ChunkedArrayTrim : public testing::TestWithParam<std::size_t> {};

TEST_P(ChunkedArrayTrim, KeepsEveryRecordAndGrowsOn)
{
    for (const bool expectsMany : {false, true}) {
        Array array = filled(GetParam(), expectsMany);
        array.shrinkToFit();
        expectRecords(array, GetParam());
        array.shrinkToFit(); // twice is harmless
        expectRecords(array, GetParam());
        for (std::size_t i = GetParam(); i < GetParam() + Array::PerBlock + 7; ++i)
            array.push_back(recordFor(i));
        expectRecords(array, GetParam() + Array::PerBlock + 7);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChunkedArrayTrim, testing::Values(
    std::size_t(0),
    std::size_t(10),                     // a heap block cut to its records
    Array::SmallRecords + 1,             // one huge block, nearly empty: to the heap
    Array::PerBlock,                     // one full block: kept
    Array::PerBlock + 1,                 // a second block holding one record
    2 * Array::PerBlock - 1));           // a second block nearly full: kept

} // namespace

TEST(HugeBlock, SmallBlocksComeFromTheHeapZeroFilledAndLargeOnesAligned)
{
    for (const std::size_t bytes : {std::size_t(0), std::size_t(100), std::size_t(64 * 1024),
                                    memory::HugeBlockBytes - 1, memory::HugeBlockBytes, memory::HugeBlockBytes + 1}) {
        memory::HugeBlock block(bytes);
        const auto *data = static_cast<const unsigned char *>(block.data());
        ASSERT_NE(data, nullptr);
        for (std::size_t i = 0; i < bytes; i += 4093)
            EXPECT_EQ(data[i], 0) << bytes;
        if (bytes >= memory::HugeBlockBytes) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % memory::HugeBlockBytes, 0u) << bytes;
        }
        memory::HugeBlock moved(std::move(block));
        EXPECT_EQ(moved.data(), data);
    }
}

// Faulting in ahead writes nothing: memory being filled meanwhile keeps every byte
// written, and memory given back while the helper is at it goes back cleanly.
TEST(Prefault, MemoryFilledMeanwhileKeepsWhatWasWritten)
{
    constexpr std::size_t Bytes = 4 * memory::HugeBlockBytes;
    for (int round = 0; round < 4; ++round) {
        memory::HugeBlock block(Bytes);
        block.prefaultAhead();
        auto *bytes = static_cast<unsigned char *>(block.data());
        for (std::size_t i = 0; i < Bytes; i += 509)
            bytes[i] = static_cast<unsigned char>(i % 251 + 1);
        for (std::size_t i = 0; i < Bytes; i += 509)
            ASSERT_EQ(bytes[i], i % 251 + 1) << i;
        EXPECT_EQ(bytes[1], 0);
        memory::HugeBlock early(Bytes);
        early.prefaultAhead(); // given back at once, most likely before the helper is done
    }
    memory::prefault(nullptr, 100); // nothing to do
    memory::withdrawPrefault(nullptr, 0);
}

TEST(HugeAllocator, LargeStorageIsAlignedAndKeepsItsValuesAcrossGrowth)
{
    std::vector<std::uint64_t, memory::HugeAllocator<std::uint64_t>> values;
    values.reserve(10); // on the heap
    for (std::uint64_t i = 0; i < 10; ++i)
        values.push_back(i * 3);
    values.reserve(memory::HugeBlockBytes / sizeof(std::uint64_t)); // a mapping of its own
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(values.data()) % memory::HugeBlockBytes, 0u);
    memory::prefault(values.data(), values.capacity() * sizeof(std::uint64_t));
    for (std::uint64_t i = 10; i < 3 * memory::HugeBlockBytes / sizeof(std::uint64_t); ++i)
        values.push_back(i * 3); // grown twice more, by the vector's own doubling
    for (std::size_t i = 0; i < values.size(); i += 1001)
        ASSERT_EQ(values[i], i * 3) << i;
    EXPECT_EQ(values.back(), (values.size() - 1) * 3);
}

// The growing record array: what is stored survives every step of growth, from
// the heap's doubling through the move into huge blocks to later blocks.
#include "hugeblocks.h"

#include <gtest/gtest.h>

#include <cstdint>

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

class ChunkedArrayGrowth : public testing::TestWithParam<std::size_t> {};

TEST_P(ChunkedArrayGrowth, KeepsEveryRecord)
{
    Array array;
    for (std::size_t i = 0; i < GetParam(); ++i)
        array.push_back(recordFor(i));
    expectRecords(array, GetParam());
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
    Array array;
    for (std::size_t i = 0; i < GetParam(); ++i)
        array.push_back(recordFor(i));
    array.shrinkToFit();
    expectRecords(array, GetParam());
    array.shrinkToFit(); // twice is harmless
    expectRecords(array, GetParam());
    for (std::size_t i = GetParam(); i < GetParam() + Array::PerBlock + 7; ++i)
        array.push_back(recordFor(i));
    expectRecords(array, GetParam() + Array::PerBlock + 7);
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

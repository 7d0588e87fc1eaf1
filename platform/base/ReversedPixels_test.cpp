#include "platform/base/ReversedPixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Every count of pixels around the five a register holds: each pixel comes
// out with its first and third bytes swapped, and the bytes on either side
// of the destination stay as they were.
TEST(ReversedPixelsTest, EveryPixelIsTurnedAndNothingPastTheRowIsTouched)
{
    constexpr std::uint8_t kGuard = 0xEE;
    constexpr size_t kMargin = 16;
    for (size_t pixels = 0; pixels <= 23; ++pixels) {
        SCOPED_TRACE(pixels);
        std::vector<std::uint8_t> from(3 * pixels);
        for (size_t i = 0; i < from.size(); ++i)
            from[i] = static_cast<std::uint8_t>(i * 7 + 1);
        std::vector<std::uint8_t> to(3 * pixels + 2 * kMargin, kGuard);
        plat::CopyPixelsReversed(to.data() + kMargin, from.data(), pixels);

        std::vector<std::uint8_t> expected(to.size(), kGuard);
        for (size_t i = 0; i < pixels; ++i) {
            expected[kMargin + 3 * i] = from[3 * i + 2];
            expected[kMargin + 3 * i + 1] = from[3 * i + 1];
            expected[kMargin + 3 * i + 2] = from[3 * i];
        }
        EXPECT_EQ(expected, to);
    }
}

} // namespace

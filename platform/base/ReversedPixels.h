// Pixels of three bytes copied with their first and third bytes swapped:
// red, green, blue into the blue, green, red of bitmaps, and back. A page
// of A4 colour is 26 MB, turned once by the data source and once more by an
// application writing it to a file, so the copy takes five pixels at a
// time where the processor has 16-byte registers (SSE2 on every x86-64).
// Header only and needing nothing of the platform: applications use it too.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plat {

// `to` and `from` do not overlap; each holds `pixels` x 3 bytes, and no
// byte past them is read or written.
inline void CopyPixelsReversed(std::uint8_t* to, const std::uint8_t* from, size_t pixels)
{
    size_t i = 0;
#if defined(__SSE2__)
    // A load holds five pixels and the first byte of a sixth, which the
    // store copies unturned and the sixth pixel's own copy then writes
    // again: so a sixth pixel must follow.
    const __m128i firsts = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0);
    const __m128i seconds = _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, -1);
    const __m128i thirds = _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
    for (; i + 6 <= pixels; i += 5) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 3 * i));
        const __m128i out =
            _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_si128(in, 2), firsts), _mm_and_si128(in, seconds)),
                         _mm_and_si128(_mm_slli_si128(in, 2), thirds));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 3 * i), out);
    }
#endif
    for (; i < pixels; ++i) {
        to[3 * i] = from[3 * i + 2];
        to[3 * i + 1] = from[3 * i + 1];
        to[3 * i + 2] = from[3 * i];
    }
}

} // namespace plat

// How each fuzz target checks a property: an input that breaks one aborts,
// and libFuzzer keeps it. Also the checks that every sprite a reader accepts
// must pass, for the targets that read one.
#pragma once

#include "planes.h"

#include <cstdint>
#include <cstdlib>

inline void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// An accepted sprite fits the table: a size the program accepts, and no mask
// bit at or above its width in any of its `size.height` rows.
inline void require_fits(const ImageSize& size, const PlaneRow* rows) {
    require(is_accepted_size(size));
    const std::uint64_t limit = std::uint64_t{1} << size.width;
    for (std::uint32_t row = 0; row < size.height; ++row) {
        require(rows[row].d_mask < limit && rows[row].l_mask < limit);
    }
}

// Two readings of one sprite agree: the same size, then the same two masks
// in each row. Each holds its height's rows at least.
inline void require_same(const ImageSize& size, const PlaneRow* rows, const ImageSize& other_size,
                         const PlaneRow* other_rows) {
    require(size.width == other_size.width && size.height == other_size.height);
    for (std::uint32_t row = 0; row < size.height; ++row) {
        require(rows[row].d_mask == other_rows[row].d_mask &&
                rows[row].l_mask == other_rows[row].l_mask);
    }
}

// How each fuzz target checks a property: an input that breaks one aborts,
// and libFuzzer keeps it.
#pragma once

#include <cstdlib>

inline void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

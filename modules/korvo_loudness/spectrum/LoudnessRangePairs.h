#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

/** Per channel, one pair of floats for each of the twelve loudness types: (minimum, maximum) or
    (centre, width), depending on which set the engine keeps. */
using LoudnessRangePair = std::array<float, 2>;
using LoudnessRangePairs = std::vector<std::array<LoudnessRangePair, 12>>;

/** Set the first (or second) float of the addressed pairs. type is a loudness type 0 to 11, or
    13 for all of them; channel is a channel index or -1 for all. Linked types always address
    every channel. Channels outside the vector are ignored. */
void setRangeFirst (LoudnessRangePairs& ranges, int32_t type, int32_t channel, float value) noexcept;
void setRangeSecond (LoudnessRangePairs& ranges, int32_t type, int32_t channel, float value) noexcept;

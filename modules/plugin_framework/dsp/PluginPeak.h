#pragma once

/** The largest magnitude of a block of floats, taken in the same pass that copies or scales it
    where there is one: read once, written once. 0 for no samples; a NaN never enters a maximum
    (max (p, NaN) keeps p), so a block of NaNs reads 0. Each function runs at the width of the
    vector unit the machine has (chosen once at load time), with the same result on every one:
    a product, a magnitude and a maximum round alike at any width. Never allocate. */
float pluginPeakOf (const float* samples, int count) noexcept;
/** dest = source, and the peak of the samples. */
float pluginCopyWithPeak (const float* source, float* dest, int count) noexcept;
/** dest = source times gain, and the peak of dest. */
float pluginScaleWithPeak (const float* source, float* dest, float gain, int count) noexcept;

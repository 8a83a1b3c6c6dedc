// Snapshot files: an import into a slot that holds spectra, then an export of it.
#include "KorvoFuzz.h"

#include <cstdlib>

#include "spectrum/LoudnessSnapshots.h"

#include <vector>

namespace
{
    // Sized to 2, with the same four-bin spectrum set on channel 1 of types 0 and 2, each with the
    // value 3.0.
    LoudnessSnapshots filled()
    {
        LoudnessSnapshots snapshots;
        snapshots.resize (2);
        const std::vector<float> spectrum { 0.5f, 0.25f, 2.0f, 1.0e-30f };
        for (int type : { 0, 2 })
            snapshots.setChannel (type, 1, (int32_t) spectrum.size(), spectrum.data(), 3.0f, true);
        return snapshots;
    }
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    KorvoFuzz::start();

    // The seed is type 0 of the filled set, exported as the program writes it.
    if (juce::File folder; KorvoFuzz::seedFolderRequested (folder))
    {
        (void) filled().exportFile ({ 0, folder.getChildFile ("source.xml") });
        std::exit (0);
    }
    return 0;
}

// Imports the input into type 0, which already holds a spectrum, and into type 3. It then exports
// type 3 beside the input.
KORVO_FUZZ_TARGET
{
    auto snapshots = filled();
    const auto file = KorvoFuzz::writeInput (data, size, "input.xml");
    for (int type : { 0, 3 })
        (void) snapshots.importFile ({ type, file });
    (void) snapshots.exportFile ({ 3, file.getSiblingFile ("exported.xml") });
    return 0;
}

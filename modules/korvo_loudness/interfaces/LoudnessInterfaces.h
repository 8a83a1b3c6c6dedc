#pragma once

class Loudness;
class PluginTheme;
class LoudnessAudioProcessor;
class LoudnessAudioFile;
class LoudnessEditorServices;
class LoudnessGuiStandard;
class LoudnessGuiComponents;
class LoudnessGuiRanges;

/** The eight shared objects a component may need, as plain non-owning pointers, all null at
    construction, and the two hooks that surround a change of them.

    The arguments say which leading pointers an instance uses: <1, 1, 1, 0> managers and
    observers (all eight), <1, 0, 0, 0> the state serializer (engine, theme, processor) and
    <0, 0, 0, 0> the audio file and the history (engine, theme). Every instance carries all
    eight, so that sets can be copied between them. */
template <int A, int B, int C, int D>
class LoudnessInterfaces
{
public:
    LoudnessInterfaces() = default;
    virtual ~LoudnessInterfaces() = default;

    /** Called while the old pointers are still in place. */
    virtual void interfacesWillChange() {}
    /** Called once the new pointers are in place. */
    virtual void interfacesChanged() {}

    /** Copies the eight pointers, in order; calls no hook. */
    template <int A2, int B2, int C2, int D2>
    void copyInterfacesFrom (const LoudnessInterfaces<A2, B2, C2, D2>& other) noexcept
    {
        engine = other.engine;
        theme = other.theme;
        processor = other.processor;
        audioFile = other.audioFile;
        editor = other.editor;
        guiStandard = other.guiStandard;
        guiComponents = other.guiComponents;
        guiRanges = other.guiRanges;
    }

    Loudness* engine = nullptr;                         // #0
    PluginTheme* theme = nullptr;                       // #1 the theme the engine uses
    LoudnessAudioProcessor* processor = nullptr;        // #2
    LoudnessAudioFile* audioFile = nullptr;             // #3
    LoudnessEditorServices* editor = nullptr;           // #4 the editor, through what it offers the processor and engine
    LoudnessGuiStandard* guiStandard = nullptr;         // #5 null when the editor shows the test window
    LoudnessGuiComponents* guiComponents = nullptr;     // #6 null when #5 is
    LoudnessGuiRanges* guiRanges = nullptr;             // #7 null when #5 is
};

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <vector>

class PluginParams;

/** The bridge between a processor's parameter store and the host's parameter objects.

    It creates the JUCE parameters of the registered subset of the three tables, keeps the
    processor's state tree in step with them and records changes made on the message thread in
    an undo history, grouping changes that follow each other within 500 ms into one step.
    Host changes reach the store through applyHostParameter (overridden by the processor);
    store changes reach the host through the typed setters, marked with their source so that
    the echo is not recorded again.

    The re-entrancy markers (suppressFeedback, applyingState, stateOperation) belong to the
    thread that set them: host automation arriving on the audio thread while the message thread
    restores state sees its own, clear markers. */
class PluginAudioParameterState : public juce::AudioProcessorParameter::Listener,
                                  public juce::ValueTree::Listener
{
public:
    /** Kind codes of the hooks and lookups. */
    enum Kind : int { KIND_INT = 0, KIND_FLOAT = 1, KIND_BOOL = 2 };

    /** Milliseconds, wrapping at 2^32; the undo grouping's clock. */
    using Clock = std::function<uint32_t()>;

    static constexpr uint32_t UNDO_GROUP_MS = 500;

    PluginAudioParameterState (juce::AudioProcessor& processor, int numFloat, int numInt, int numBool);
    ~PluginAudioParameterState() override;

    /** Creates the product's host parameters in host order: 15 ints, 37 floats and 27 bools
        (24 in the standalone program). Called once. */
    void registerParameters (PluginParams& params);

    void addFloatParameter (PluginParams& params, int index, float min, float max, float interval,
                            bool automatable, float skewCentre, bool symmetricSkew);
    /** An int with choice texts shows its text to the host and takes a text or a number back. */
    void addIntParameter (PluginParams& params, int index, int max, bool automatable);
    void addBoolParameter (PluginParams& params, int index, bool automatable);

    /** Replaces the state tree by an empty tree of that type. Message thread. */
    void createState (const juce::Identifier& type);
    /** Writes every registered value into the state tree, without undo. Message thread. */
    void storeParameters();
    /** Reads a JUCE binary XML blob back; a blob that does not parse or has another root type
        changes nothing. Message thread. */
    void restoreParameters (const void* data, int sizeInBytes);
    /** Applies one state property to the host parameter of that id; false when none has it. */
    bool applyStateProperty (const juce::Identifier& name, const juce::var& value);

    /** Store to host, on the thread that changed the store; false when the index has no host
        parameter. The host notification carries source as the feedback marker. */
    bool setFloatParameter (int index, float value, uint8_t source);
    bool setIntParameter (int index, int value, uint8_t source);
    bool setBoolParameter (int index, bool value, uint8_t source);

    bool hasFloatParameter (int index) const noexcept;
    bool hasIntParameter (int index) const noexcept;
    bool hasBoolParameter (int index) const noexcept;

    juce::AudioParameterFloat* getFloatParameter (int index) const noexcept;
    juce::AudioParameterInt* getIntParameter (int index) const noexcept;
    juce::AudioParameterBool* getBoolParameter (int index) const noexcept;

    /** Table index of a host index, or -1. */
    int floatIndexOfHostIndex (int hostIndex) const noexcept;
    int intIndexOfHostIndex (int hostIndex) const noexcept;
    int boolIndexOfHostIndex (int hostIndex) const noexcept;

    /** The host default of a registered float in its own units: the registered default as it
        was given when it lies on the parameter's step (JUCE keeps defaults in normalised form,
        which does not convert back exactly), else snapped to the step; otherwise fallback. */
    float getFloatParameterDefault (int index, float fallback) const;

    /** Whether the host parameter of a registered float holds storeValue: exactly, or as the
        normalised form that a host parameter set to storeValue keeps. The store keeps exact
        values; its host parameter only follows them. False for an unregistered index. */
    bool floatParameterHolds (int index, float storeValue) const noexcept;
    /** The value to save for a registered float: storeValue while the host parameter holds it,
        else the host parameter's own value (a host change the store has not taken). */
    float getSavedFloatValue (int index, float storeValue) const noexcept;

    /** Undo or redo one step; both re-apply the recorded values to the host parameters.
        Message thread. */
    bool undo();
    bool redo();
    /** Clears the undo history and starts the next recorded change in a new step. */
    void clearUndoHistory();

    static bool isMeterCategory (juce::AudioProcessorParameter::Category category) noexcept;

    juce::ValueTree& getStateTree() noexcept { return valueTreeState.state; }
    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return valueTreeState; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    /** Replaces the undo grouping's clock (tests). */
    void setClock (Clock newClock);

    /** The calling thread's markers for this bridge. */
    uint8_t getSuppressFeedback() const noexcept;
    bool isApplyingState() const noexcept;
    bool isStateOperation() const noexcept;

    enum class Marker : int { suppressFeedback, applyingState, stateOperation };

    /** Sets a marker for this bridge on the calling thread for the scope's lifetime; nested
        scopes restore the outer value. Never allocates. */
    class ScopedMarker
    {
    public:
        ScopedMarker (const PluginAudioParameterState& owner, Marker marker, uint8_t value) noexcept;
        ~ScopedMarker();

        ScopedMarker (const ScopedMarker&) = delete;
        ScopedMarker& operator= (const ScopedMarker&) = delete;

    private:
        friend class PluginAudioParameterState;
        const PluginAudioParameterState* owner;
        Marker marker;
        uint8_t value;
        ScopedMarker* previous;
    };

    //==============================================================================
    void parameterValueChanged (int hostIndex, float newValue) override;
    void parameterGestureChanged (int hostIndex, bool starting) override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

protected:
    /** Called first when a host parameter changes, on the thread of the change. */
    virtual void applyHostParameter (int hostIndex, float newValue);
    /** Called last when a host parameter changes, on the thread of the change. */
    virtual void hostParameterChanged (int hostIndex, float newValue);
    /** A parameter for which this answers true is never written to or applied from the tree. */
    virtual bool isTransientParameter (int kind, int index);
    /** The lock the owner's state operations hold while they work on the state tree (hosts save
        and restore on threads of their own). Recording a message-thread change only tries it:
        while another thread holds it the change is not recorded, the operation writes the
        values itself. */
    virtual const juce::CriticalSection& getStateTreeLock() const noexcept { return ownStateTreeLock; }

    juce::AudioProcessor& processor;

private:
    uint8_t readMarker (Marker marker) const noexcept;
    int kindAndIndexOfHost (int hostIndex, int& index) const noexcept;
    juce::RangedAudioParameter* hostParameterOf (int kind, int index) const noexcept;
    void beginThrottledTransaction (const juce::String& name);
    void applyChangedProperties (const juce::NamedValueSet& before);
    void addToHostIndex (std::vector<int32_t>& sequence, juce::AudioProcessorParameter& parameter, int index);

    std::vector<juce::AudioParameterFloat*> floatParameters;
    std::vector<juce::AudioParameterInt*> intParameters;
    std::vector<juce::AudioParameterBool*> boolParameters;

    std::vector<int32_t> floatIndexOfHost, intIndexOfHost, boolIndexOfHost;
    /** The default each float was registered with, by index. */
    std::vector<float> floatDefaults;

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState valueTreeState;

    uint32_t lastTransactionTime = 0;
    Clock clock;
    juce::CriticalSection ownStateTreeLock;

    JUCE_DECLARE_NON_COPYABLE (PluginAudioParameterState)
};

// The three parameter tables: one row per index of PluginParamFloat, PluginParamInt and
// PluginParamBool, in index order, each row holding the fields of its Info struct in order. The
// tables are the source: edit them here (the indexes and row types are in PluginParamTables.h).
#include "params/PluginParamTables.h"

namespace
{
// id, name, label, default, reset group, registered, start, end, interval, skew, skew symmetric,
// automatable, meta, category, latency, latency deferred
const PluginParamFloatInfo floatInfos[PLUGIN_PARAM_FLOAT_COUNT] = {
    { "blockSize", "Blocksize (samples)", "Blocksize", 2048.0f, PLUGIN_RESET_BLOCK_SIZE, true, 32.0f, 2048.0f, 1.0f, 1.0f, false, false, false, PLUGIN_PARAM_CATEGORY_GENERIC, true, true },
    { "blockSizeMs", "Blocksize (ms)", "Blocksize", 30.0f, PLUGIN_RESET_BLOCK_SIZE, true, 0.1f, 40.0f, 0.01f, 1.0f, false, false, false, PLUGIN_PARAM_CATEGORY_GENERIC, true, true },
    { "blockSizeBeatsNum", "Blocksize (beats numerator)", "Blocksize", 1.0f, PLUGIN_RESET_BLOCK_SIZE, true, 1.0f, 64.0f, 0.01f, 1.0f, false, false, false, PLUGIN_PARAM_CATEGORY_GENERIC, true, true },
    { "blockSizeBeatsDen", "Blocksize (beats denominator)", "/ ", 64.0f, PLUGIN_RESET_BLOCK_SIZE, true, 1.0f, 64.0f, 0.01f, 1.0f, false, false, false, PLUGIN_PARAM_CATEGORY_GENERIC, true, true },
    { "lookaheadBudget", "Look-ahead budget (samples)", "Look-ahead budget", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, true, true },
    { "lookaheadBudgetMs", "Look-ahead budget (ms)", "Look-ahead budget", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, true, true },
    { "lookaheadBudgetBeatsNum", "Look-ahead budget (beats numerator)", "Look-ahead budget", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, true, true },
    { "lookaheadBudgetBeatsDen", "Look-ahead budget (beats denominator)", "/ ", 1.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, true, true },
    { "ditherStrength", "Dither strength", "Dither", 0.04f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterLookaheadMs", "Limiter look-ahead (ms)", "Limiter look-ahead", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterThreshold", "Limiter threshold (dBFS)", "Limiter threshold", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterCeiling", "Limiter ceiling (dBFS)", "Limiter ceiling", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "historyLength", "History time (samples)", "History time", 16384.0f, PLUGIN_RESET_ALL, true, 128.0f, 441000.0f, 1.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "historyLengthSecs", "History time (seconds)", "History time", 0.4f, PLUGIN_RESET_ALL, true, 0.01f, 10.0f, 0.01f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "historyLengthMins", "History time (minutes)", "History time", 1.0f, PLUGIN_RESET_ALL, true, 0.01f, 20.0f, 0.01f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "historyLengthBeatsNum", "History time (beats numerator)", "History time", 4.0f, PLUGIN_RESET_ALL, true, 1.0f, 16.0f, 0.01f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "historyLengthBeatsDen", "History time (beats denominator)", "/ ", 1.0f, PLUGIN_RESET_ALL, true, 1.0f, 16.0f, 0.01f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "attack", "Attack (samples)", "Attack time", 2048.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "attackMs", "Attack (ms)", "Attack time", 50.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "attackBeatsNum", "Attack (beats numerator)", "Attack time", 1.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "attackBeatsDen", "Attack (beats denominator", "/ ", 16.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "attackLookaheadRatio", "Attack look-ahead V1", "Attack look-ahead", 100.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "attackLookaheadPercent", "Attack look-ahead (%)", "Attack look-ahead", 100.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "release", "Release (samples)", "Release time", 2048.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "releaseMs", "Release (ms)", "Release time", 50.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "releaseBeatsNum", "Release (beats numerator)", "Release time", 1.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "releaseBeatsDen", "Release (beats denominator)", "/ ", 16.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "releaseLookaheadRatio", "Release look-ahead V1", "Release look-ahead", 100.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "releaseLookaheadPercent", "Release look-ahead (%)", "Release look-ahead", 100.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "sourceMinLUFS", "Source range min (LUFS)", "Source range", -30.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "sourceMaxLUFS", "Source range max (LUFS)", "Source range", -10.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "targetMinLUFS", "Target range min (LUFS)", "Target range", -30.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "targetMaxLUFS", "Target range max (LUFS)", "Target range", -10.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "sourceMinDBFS", "Source range min (DBFS)", "Source range", -40.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "sourceMaxDBFS", "Source range max (DBFS)", "Source range", -3.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "targetMinDBFS", "Target range min (DBFS)", "Target range", -40.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "targetMaxDBFS", "Target range max (DBFS)", "Target range", -3.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "knee", "Knee size at source thresholds", "Knee size", 1.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "lookaheadMs", "Lookahead V1 (ms)", "Look-ahead", 50.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "lookaheadMsV2", "Lookahead (ms)", "Look-ahead", 50.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "attackRate", "Attack Rate (dB/s)", "Attack rate", 20.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "releaseRate", "Release Rate (dB/s", "Release rate", 20.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "attackHold", "Attack hold (samples)", "Attack hold time", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "attackHoldMs", "Attack hold (ms)", "Attack hold time", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "attackHoldLookaheadRatio", "Attack hold look-ahead V1", "Attack hold look-ahead", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "attackHoldLookaheadPercent", "Attack hold look-ahead (%)", "Attack hold look-ahead", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "releaseHold", "Release hold (samples)", "Release hold time", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "releaseHoldMs", "Release hold (ms)", "Release hold time", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "releaseHoldLookaheadRatio", "Release hold look-ahead V1", "Release hold look-ahead", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "releaseHoldLookaheadPercent", "Release hold look-ahead (%)", "Release hold look-ahead", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "sourceR", "Source Red color", "Source R", 61.0f, PLUGIN_RESET_ALL, true, 0.0f, 255.0f, 1.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "sourceG", "Source Green color", "Source G", 104.0f, PLUGIN_RESET_ALL, true, 0.0f, 255.0f, 1.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "sourceB", "Source Blue color", "Source B", 130.0f, PLUGIN_RESET_ALL, true, 0.0f, 255.0f, 1.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "normalR", "Normal Red color", "Normal R", 241.0f, PLUGIN_RESET_ALL, true, 0.0f, 255.0f, 1.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "normalG", "Normal Green color", "Normal G", 241.0f, PLUGIN_RESET_ALL, true, 0.0f, 255.0f, 1.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "normalB", "Normal Blue color", "Normal B", 241.0f, PLUGIN_RESET_ALL, true, 0.0f, 255.0f, 1.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "targetR", "Target Red color", "Target R", 114.0f, PLUGIN_RESET_ALL, true, 0.0f, 255.0f, 1.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "targetG", "Target Green color", "Target G", 137.0f, PLUGIN_RESET_ALL, true, 0.0f, 255.0f, 1.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "targetB", "Target Blue color", "Target B", 151.0f, PLUGIN_RESET_ALL, true, 0.0f, 255.0f, 1.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "outputR", "Output Red color", "Output R", 74.0f, PLUGIN_RESET_ALL, true, 0.0f, 255.0f, 1.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "outputG", "Output Green color", "Output G", 79.0f, PLUGIN_RESET_ALL, true, 0.0f, 255.0f, 1.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "outputB", "Output Blue color", "Output B", 84.0f, PLUGIN_RESET_ALL, true, 0.0f, 255.0f, 1.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "loudnessMin", "Visualizer loudness range min", "Visualizer range", -90.0f, PLUGIN_RESET_ALL, true, -160.0f, 40.0f, 0.01f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "loudnessMax", "Visualizer loudness range max", "Visualizer range", 20.0f, PLUGIN_RESET_ALL, true, -160.0f, 40.0f, 0.01f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "deltaMin", "Visualizer delta range min", "Delta", -70.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "deltaMax", "Visualizer delta range max", "Delta", 70.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "sampleMin", "Visualizer sample range min", "Sample", -40.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "sampleMax", "Visualizer sample range max", "Sample", -3.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "bucketCount", "Visualizer bucket count", "Bucket count", -1.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "deltaX", "Visualizer delta field parameter X", "Delta X,Y,T", 4.0f, PLUGIN_RESET_ALL, true, -20.0f, 20.0f, 0.001f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "deltaY", "Visualizer delta field parameter Y", "Delta field Y", 4.0f, PLUGIN_RESET_ALL, true, -20.0f, 20.0f, 0.001f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "deltaT", "Visualizer delta field parameter T", "Delta field T", 4.0f, PLUGIN_RESET_ALL, true, -20.0f, 20.0f, 0.001f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "inputGain", "Input gain V1", "Input", 0.0f, PLUGIN_RESET_ALL, true, -24.0f, 24.0f, 0.01f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "inputGainV2", "Input gain", "Input", 0.0f, PLUGIN_RESET_ALL, true, -24.0f, 24.0f, 0.01f, 0.5f, true, true, false, PLUGIN_PARAM_CATEGORY_INPUT_GAIN, false, false },
    { "outputGain", "Output gain V1", "Output", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "outputGainV2", "Output gain", "Output", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_OUTPUT_GAIN, false, false },
    { "chordGain", "Chord volume (dB)", "Chord volume", -18.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "trueGain", "True gain V1", "True gain", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "trueGainV2", "True gain V2", "True gain", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "trueGainV3", "True gain", "True gain", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "trueGainMin", "True gain min", "True gain min", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "trueGainMax", "True gain max", "True gain max", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "referenceOffsetMin", "Reference offset min", "Reference offset min", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "referenceOffsetMax", "Reference offset max", "Reference offset max", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "dryWet", "Dry/Wet", "Dry/Wet", 100.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "thresholdLUFS", "Compression/expansion threshold (LUFS)", "Threshold", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "thresholdDBFS", "Compression/expansion threshold (DBFS)", "Threshold", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "ratioCompress", "Compression ratio", "Ratio", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "ratioExpand", "Expansion ratio", "Ratio", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "bpm", "BPM", "BPM", 128.0f, PLUGIN_RESET_ALL, true, 60.0f, 200.0f, 1.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "bucketSize", "Visualizer bucket size", "Bucket size", 4.0f, PLUGIN_RESET_ALL, true, 1.0f, 64.0f, 0.01f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "shaderParam1", "Shader param 1", "Shader params", 0.3f, PLUGIN_RESET_ALL, true, 0.0f, 1.0f, 0.001f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "shaderParam2", "Shader param 2", "Shader params", 0.75f, PLUGIN_RESET_ALL, true, 0.0f, 1.0f, 0.001f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "shaderParam3", "Shader param 3", "Shader params", 0.2f, PLUGIN_RESET_ALL, true, 0.0f, 1.0f, 0.001f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "panelParam1", "Panel param 1", "Panel params", 1.0f, PLUGIN_RESET_ALL, true, 0.0f, 1.0f, 0.001f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "panelParam2", "Panel param 2", "Panel params", 0.6f, PLUGIN_RESET_ALL, true, 0.0f, 1.0f, 0.001f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "panelParam3", "Panel param 3", "Panel params", 0.0f, PLUGIN_RESET_ALL, true, 0.0f, 1.0f, 0.001f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "adaptiveThreshold", "Adaptive threshold", "Adaptive threshold", -160.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "sourceMinPercentile", "Source min percentile", "Source range", 10.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "sourceMaxPercentile", "Source max percentile", "Source range", 95.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "distributionSkew", "Distribution skew", "Skew", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "gainReduction", "Gain reduction", "Gain reduction", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GAIN_REDUCTION_METER, false, false },
    { "maxRangePositive", "Max range (positive)", "Max range", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "maxRangeNegative", "Max range (negative)", "Max range", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "rmsWindowMs", "RMS window (ms)", "RMS window duration", 150.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "momentaryWindowMs", "Momentary window (ms)", "Momentary window duration", 100.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "shortTermWindowMs", "Short-term window (ms)", "Short-term window duration", 3000.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "distributionMin", "Distribution min", "Distribution min", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "distributionMax", "Distribution max", "Distribution max", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "distributionLoudness", "Distribution loudness", "Distribution loudness", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "distributionRange", "Distribution range", "Distribution range", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterLookaheadMomentary", "Limiter look-ahead (Momentary)", "Momentary limiter look-ahead", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterLookaheadShortTerm", "Limiter look-ahead (Short term)", "Short term limiter look-ahead", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterLookaheadRMS", "Limiter look-ahead (RMS)", "RMS limiter look-ahead", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterLookaheadTruePeak", "Limiter look-ahead (True Peak)", "True Peak limiter look-ahead", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterLookaheadPeak", "Limiter look-ahead (Peak)", "Peak limiter look-ahead", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterLookaheadIntegrated", "Limiter look-ahead (Integrated)", "Integrated limiter look-ahead", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterAttackMomentary", "Limiter attack (Momentary)", "Attack", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterAttackShortTerm", "Limiter attack (Short term)", "Attack", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterAttackRMS", "Limiter attack (RMS)", "Attack", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterAttackTruePeak", "Limiter attack (True Peak)", "Attack", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterAttackPeak", "Limiter attack (Peak)", "Attack", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterAttackIntegrated", "Limiter attack (Integrated)", "Attack", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterThresholdMomentary", "Limiter threshold (Momentary)", "Threshold", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterThresholdShortTerm", "Limiter threshold (Short term)", "Threshold", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterThresholdRMS", "Limiter threshold (RMS)", "Threshold", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterThresholdTruePeak", "Limiter threshold (True Peak)", "Threshold", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterThresholdPeak", "Limiter threshold (Peak)", "Threshold", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterThresholdIntegrated", "Limiter threshold (Integrated)", "Threshold", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterCeilingMomentary", "Limiter ceiling (Momentary)", "Ceiling", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterCeilingShortTerm", "Limiter ceiling (Short term)", "Ceiling", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterCeilingRMS", "Limiter ceiling (RMS)", "Ceiling", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterCeilingTruePeak", "Limiter ceiling (True Peak)", "Ceiling", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterCeilingPeak", "Limiter ceiling (Peak)", "Ceiling", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "limiterCeilingIntegrated", "Limiter ceiling (Integrated)", "Ceiling", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "attackBudget", "Attack budget (samples)", "Attack budget", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "attackBudgetMs", "Attack budget (ms)", "Attack budget", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "attackBudgetBeatsNum", "Attack budget (beats numerator)", "Attack budget", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "attackBudgetBeatsDen", "Attack budget (beats denominator)", "/ ", 1.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "gateAttackMs", "Gate attack (ms)", "Gate attack time", 50.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "gateReleaseMs", "Gate release (ms)", "Gate release time", 50.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "gateAttackHoldMs", "Gate attack hold (ms)", "Gate attack hold time", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "gateReleaseHoldMs", "Gate release hold (ms)", "Gate release hold time", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "kaiserBeta", "Kaiser beta", "Kaiser β", 6.0f, PLUGIN_RESET_ALL, true, 0.0f, 14.0f, 0.01f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "referenceSPL", "Reference SPL", "Reference SPL", 83.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "targetSPL", "Target SPL", "Target SPL", 83.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "contourWeight", "Contour weight", "Contour weight", 30.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "calibrationOffset", "Calibration offset", "Calibration offset", -18.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "targetLoudness", "Target loudness V1", "Loudness", -16.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "targetLoudnessV2", "Target loudness", "Loudness", -16.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "targetTolerance", "Target tolerance", "Tolerance", 1.5f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "lowLevelThreshold", "Low-Level threshold", "Low-Level threshold", -60.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "lowLevelKnee", "Low-Level knee", "Low-Level knee", 1.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "sidechainThreshold", "Sidechain threshold", "Sidechain threshold", -60.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "sidechainKnee", "Sidechain knee", "Sidechain knee", 1.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "detectorEQLowPassFreq", "Detector EQ low-pass frequency (Hz)", "Low-pass frequency", 20000.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "detectorEQMidBandFreq", "Detector EQ mid band frequency (Hz)", "Mid band frequency", 1000.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "detectorEQHighPassFreq", "Detector EQ high-pass frequency (Hz)", "High-pass frequency", 90.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "detectorEQMidBandGain", "Detector EQ mid band gain (dB)", "Mid band gain", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "detectorEQMidBandQ", "Detector EQ mid band Q", "Mid band Q", 0.707f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "detectorEQTrim", "Detector EQ trim (dB)", "Detector trim", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "detectorEQMix", "Detector EQ mix (%)", "EQ mix", 100.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "EQWeight", "EQ weight", "EQ weight", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqUtilLpFreq", "Equalizer utility low-pass frequency (Hz)", "Utility LP frequency", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqUtilHpFreq", "Equalizer utility high-pass frequency (Hz)", "Utility HP frequency", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqUtilLpQ", "Equalizer utility low-pass Q", "Utility LP Q", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqUtilHpQ", "Equalizer utility high-pass Q", "Utility HP Q", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqBand1Freq", "Equalizer band 1 frequency (Hz)", "Band 1 frequency", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqBand2Freq", "Equalizer band 2 frequency (Hz)", "Band 2 frequency", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqBand3Freq", "Equalizer band 3 frequency (Hz)", "Band 3 frequency", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqBand4Freq", "Equalizer band 4 frequency (Hz)", "Band 4 frequency", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqBand5Freq", "Equalizer band 5 frequency (Hz)", "Band 5 frequency", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqBand6Freq", "Equalizer band 6 frequency (Hz)", "Band 6 frequency", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqBand7Freq", "Equalizer band 7 frequency (Hz)", "Band 7 frequency", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqBand8Freq", "Equalizer band 8 frequency (Hz)", "Band 8 frequency", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqBand1Gain", "Equalizer band 1 gain (dB)", "Band 1 gain", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqBand2Gain", "Equalizer band 2 gain (dB)", "Band 2 gain", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqBand3Gain", "Equalizer band 3 gain (dB)", "Band 3 gain", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqBand4Gain", "Equalizer band 4 gain (dB)", "Band 4 gain", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqBand5Gain", "Equalizer band 5 gain (dB)", "Band 5 gain", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqBand6Gain", "Equalizer band 6 gain (dB)", "Band 6 gain", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqBand7Gain", "Equalizer band 7 gain (dB)", "Band 7 gain", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqBand8Gain", "Equalizer band 8 gain (dB)", "Band 8 gain", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqBand1Q", "Equalizer band 1 Q", "Band 1 Q", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqBand2Q", "Equalizer band 2 Q", "Band 2 Q", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqBand3Q", "Equalizer band 3 Q", "Band 3 Q", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqBand4Q", "Equalizer band 4 Q", "Band 4 Q", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqBand5Q", "Equalizer band 5 Q", "Band 5 Q", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqBand6Q", "Equalizer band 6 Q", "Band 6 Q", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqBand7Q", "Equalizer band 7 Q", "Band 7 Q", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "eqBand8Q", "Equalizer band 8 Q", "Band 8 Q", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "lookaheadPercent", "Look-ahead (%)", "Look-ahead", 50.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "tailPercentile", "Tail Percentile (%)", "Tail Percentile", 20.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "transientPercentile", "Transient Percentile (%)", "Transient Percentile", 95.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "guardWindowMs", "Guard Window (ms)", "Guard Window", 1250.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "tailSuppressionDb", "Tail Suppression (dB)", "Tail Suppression", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "gainChangeWrite", "Gain change write", "Gain Change Write", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "compensationGainDeltaDb", "Compensation gain correction (dB)", "Compensation", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "compensationTargetLoudness", "Compensation target loudness", "Target", -14.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "secondaryLoudness", "Secondary loudness", "Secondary loudness", -16.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "secondaryTolerance", "Secondary tolerance", "Secondary tolerance", 1.5f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "programChangeProgram", "Program", "Program", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "programChangeBankMSB", "Bank MSB", "Bank MSB", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "programChangeBankLSB", "Bank LSB", "Bank LSB", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "programChangeChannel", "MIDI Channel", "Channel", 0.0f, PLUGIN_RESET_NEVER, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "syncOffset", "Sync Offset", "Offset", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
    { "syncAlignmentMs", "Sync Alignment", "Alignment", 0.0f, PLUGIN_RESET_ALL, false, 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC, false, false },
};

// id, name, default, reset group, registered, maximum, automatable, meta, latency, latency deferred
const PluginParamIntInfo intInfos[PLUGIN_PARAM_INT_COUNT] = {
    { "blockSizeUnits", "Blocksize Units", 1, PLUGIN_RESET_BLOCK_SIZE, true, 2, false, false, true, true },
    { "lookaheadBudgetUnits", "Look-ahead Budget Units", 1, PLUGIN_RESET_ALL, false, 0, true, true, true, true },
    { "historyLengthUnits", "History Time Units V1", 1, PLUGIN_RESET_ALL, true, 2, true, true, false, false },
    { "historyLengthUnitsV2", "History Time Units", 1, PLUGIN_RESET_ALL, true, 3, true, false, false, false },
    { "attackUnits", "Attack Units", 1, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
    { "releaseUnits", "Release Units", 1, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
    { "rateMode", "Rate Mode", 0, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
    { "lookaheadMode", "Look-ahead Mode V1", 1, PLUGIN_RESET_ALL, false, 0, true, true, false, false },
    { "lookaheadModeV2", "Look-ahead Mode", 1, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
    { "loudnessType", "Loudness Type V1", 5, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
    { "loudnessTypeV2", "Loudness Type", 5, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
    { "distributionType", "Distribution Type", 1, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
    { "rasterType", "Raster Type", 1, PLUGIN_RESET_ALL, true, 1, true, false, false, false },
    { "deltaFieldType", "Delta Field Type", 1, PLUGIN_RESET_ALL, true, 5, true, false, false, false },
    { "meterType", "Meter Type V1", 7, PLUGIN_RESET_ALL, false, 0, true, true, false, false },
    { "meterTypeV2", "Meter Type", 7, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
    { "outputType", "Output Type", 0, PLUGIN_RESET_NEVER, false, 0, true, false, false, false },
    { "dynamicsType", "Dynamics Type", 0, PLUGIN_RESET_NEVER, false, 0, true, false, false, false },
    { "lowLevelType", "Low-Level Type V1", 0, PLUGIN_RESET_NEVER, false, 0, true, true, false, false },
    { "lowLevelTypeV2", "Low-Level Type V2", 0, PLUGIN_RESET_NEVER, false, 0, true, true, false, false },
    { "lowLevelTypeV3", "Low-Level Type", 0, PLUGIN_RESET_NEVER, false, 0, true, false, false, false },
    { "layoutSourceMode", "Layout Source Mode", 1, PLUGIN_RESET_ALL, true, 4, true, false, false, false },
    { "layoutTargetMode", "Layout Target Mode", 1, PLUGIN_RESET_ALL, true, 4, true, false, false, false },
    { "layoutOutputMode", "Layout Output Mode", 1, PLUGIN_RESET_ALL, true, 4, true, false, false, false },
    { "adaptiveType", "Adaptive Type", 0, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
    { "ballisticsType", "Ballistics Type", 0, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
    { "limiterMode", "Limiter Mode", 0, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
    { "distributionRangeType", "Distribution Range Type", 0, PLUGIN_RESET_NEVER, false, 0, true, true, false, false },
    { "attackBudgetUnits", "Attack Budget Units", 1, PLUGIN_RESET_ALL, false, 0, true, true, false, false },
    { "gateAttackMode", "Gate Attack Mode", 0, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
    { "gateReleaseMode", "Gate Release Mode", 0, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
    { "fftWindowSize", "FFT Window Size", 6, PLUGIN_RESET_ALL, true, 9, true, false, false, false },
    { "fftWindowType", "FFT Window Type", 1, PLUGIN_RESET_ALL, true, 4, true, false, false, false },
    { "fftScaleTypeV2", "FFT Scale Type", 1, PLUGIN_RESET_ALL, true, 3, true, false, false, false },
    { "channelMode", "Channel Mode", 0, PLUGIN_RESET_ALL, true, 1, true, false, false, false },
    { "channelIndex", "Channel Index", 0, PLUGIN_RESET_ALL, true, 127, true, false, false, false },
    { "rasterOrientation", "Raster Orientation", 0, PLUGIN_RESET_ALL, true, 1, true, false, false, false },
    { "loudnessContourType", "Loudness Contour Type", 3, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
    { "IIRContourType", "IIR Contour Type V1", 0, PLUGIN_RESET_ALL, false, 0, true, true, false, false },
    { "IIRContourTypeV2", "IIR Contour Type", 0, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
    { "SPLContourType", "SPL Contour Type", 1, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
    { "phaseMode", "Phase Mode", 0, PLUGIN_RESET_ALL, false, 0, true, false, true, false },
    { "calibrationSignalType", "Calibration Signal Type V1", 0, PLUGIN_RESET_ALL, false, 0, true, true, false, false },
    { "calibrationSignalTypeV2", "Calibration Signal Type", 0, PLUGIN_RESET_ALL, false, 0, true, true, false, false },
    { "trueGainMode", "TrueGain Mode V1", 0, PLUGIN_RESET_ALL, false, 0, true, true, false, false },
    { "trueGainModeV2", "TrueGain Mode", 0, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
    { "gainChangeWriteMode", "Gain Change Write Mode", 0, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
    { "toleranceMode", "Tolerance Mode", 1, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
    { "sidechainMode", "Sidechain Mode V1", 0, PLUGIN_RESET_ALL, false, 0, true, true, false, false },
    { "sidechainModeV2", "Sidechain Mode", 0, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
    { "detectorEQLowPassSlope", "Detector EQ Low-pass Slope", 0, PLUGIN_RESET_NEVER, false, 0, true, false, false, false },
    { "detectorEQMidBandShape", "Detector EQ Mid Band Shape", 0, PLUGIN_RESET_NEVER, false, 0, true, false, false, false },
    { "detectorEQHighPassSlope", "Detector EQ High-pass Slope", 0, PLUGIN_RESET_NEVER, false, 0, true, false, false, false },
    { "detectorEQMonitorMode", "Detector EQ Monitor Mode", 0, PLUGIN_RESET_NEVER, false, 0, true, false, false, false },
    { "eqUtilLpSlope", "Equalizer Utility Low-pass Slope", 0, PLUGIN_RESET_NEVER, false, 0, true, false, false, false },
    { "eqUtilHpSlope", "Equalizer Utility High-pass Slope", 0, PLUGIN_RESET_NEVER, false, 0, true, false, false, false },
    { "eqBand1Type", "Equalizer Band 1 Type", 0, PLUGIN_RESET_NEVER, false, 0, true, false, false, false },
    { "eqBand2Type", "Equalizer Band 2 Type", 0, PLUGIN_RESET_NEVER, false, 0, true, false, false, false },
    { "eqBand3Type", "Equalizer Band 3 Type", 0, PLUGIN_RESET_NEVER, false, 0, true, false, false, false },
    { "eqBand4Type", "Equalizer Band 4 Type", 0, PLUGIN_RESET_NEVER, false, 0, true, false, false, false },
    { "eqBand5Type", "Equalizer Band 5 Type", 0, PLUGIN_RESET_NEVER, false, 0, true, false, false, false },
    { "eqBand6Type", "Equalizer Band 6 Type", 0, PLUGIN_RESET_NEVER, false, 0, true, false, false, false },
    { "eqBand7Type", "Equalizer Band 7 Type", 0, PLUGIN_RESET_NEVER, false, 0, true, false, false, false },
    { "eqBand8Type", "Equalizer Band 8 Type", 0, PLUGIN_RESET_NEVER, false, 0, true, false, false, false },
    { "responseMode", "Response Mode", 0, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
    { "timingMode", "Timing Mode V1", 1, PLUGIN_RESET_ALL, false, 0, true, true, false, false },
    { "timingModeV2", "Timing Mode V2", 1, PLUGIN_RESET_ALL, false, 0, true, true, false, false },
    { "timingModeV3", "Timing Mode", 2, PLUGIN_RESET_ALL, false, 0, true, true, false, false },
    { "guardMode", "Guard Mode", 1, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
    { "fftScaleType", "FFT Scale Type V1", 1, PLUGIN_RESET_ALL, true, 2, true, true, false, false },
    { "compensationMode", "Compensation Mode", 1, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
    { "optimizerCompensationMode", "Compensation", 0, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
    { "syncMode", "Relationship", 0, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
    { "syncThresholdMode", "Threshold Mode", 3, PLUGIN_RESET_ALL, false, 0, true, false, false, false },
};

// id, name, label, plug-in default, standalone default, reset group, registered, plug-in only,
// automatable, meta, latency, latency deferred
const PluginParamBoolInfo boolInfos[PLUGIN_PARAM_BOOL_COUNT] = {
    { "sidechain", "Sidechain", "Sidechain", false, false, PLUGIN_RESET_ALL, true, true, true, false, false, false },
    { "bypass", "Bypass", "Bypass", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "delayCompensation", "Delay Compensation", "Delay compensation", true, true, PLUGIN_RESET_ALL, true, true, false, false, true, true },
    { "deltaField", "Delta Field", "Delta field", false, false, PLUGIN_RESET_ALL, true, false, true, false, false, false },
    { "histogramHold", "Histogram Hold", "Histogram hold", false, false, PLUGIN_RESET_ALL, true, false, true, false, false, false },
    { "rangeAuto", "Auto Range", "Auto range", false, false, PLUGIN_RESET_ALL, true, false, true, false, false, false },
    { "rangePerPanel", "Range Per Panel", "Range per panel", true, true, PLUGIN_RESET_ALL, true, false, true, false, false, false },
    { "preferDark", "Dark Mode", "Dark mode", true, true, PLUGIN_RESET_ALL, true, false, true, false, false, false },
    { "miniMode", "Mini Mode", "Mini mode", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "breath", "Breath Residual", "Breath residual", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "showThresholds", "Show Thresholds", "Show thresholds", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "showMeter", "Show Meter", "Show meter", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "showTransfer", "Show Transfer Function", "Show transfer", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "showContour", "Show Loudness Contour", "Show contour", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "showStats", "Show Stats", "Show statistics", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "showAxis", "Show Axis", "Show axis labels", true, true, PLUGIN_RESET_ALL, true, false, true, false, false, false },
    { "showAxisLines", "Show Axis Lines", "Show axis lines", true, true, PLUGIN_RESET_ALL, true, false, true, false, false, false },
    { "showAltAxis", "Show Alt Axis", "Show alt axis labels", true, true, PLUGIN_RESET_ALL, true, false, true, false, false, false },
    { "showAltAxisLines", "Show Alt Axis Lines", "Show alt axis lines", true, true, PLUGIN_RESET_ALL, true, false, true, false, false, false },
    { "showPeakMeter", "Show Peak Meter", "Show peak meter", true, true, PLUGIN_RESET_ALL, true, false, true, false, false, false },
    { "showParamContext", "Show Param Context", "Show param context", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "vibeCheck", "Enable Vibe Check", "Vibe Check", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "snapshotEnableSrc", "Enable Source Snapshot", "source", false, false, PLUGIN_RESET_ALL, true, false, true, false, false, false },
    { "snapshotEnableTrg", "Enable Target Snapshot", "target", false, false, PLUGIN_RESET_ALL, true, false, true, false, false, false },
    { "snapshotEnableOut", "Enable Output Snapshot", "output", false, false, PLUGIN_RESET_ALL, true, false, true, false, false, false },
    { "snapshotFillSrc", "Fill Source Snapshot", "fill", false, false, PLUGIN_RESET_ALL, true, false, true, false, false, false },
    { "snapshotFillTrg", "Fill Target Snapshot", "fill", false, false, PLUGIN_RESET_ALL, true, false, true, false, false, false },
    { "snapshotFillOut", "Fill Output Snapshot", "fill", false, false, PLUGIN_RESET_ALL, true, false, true, false, false, false },
    { "snapshotShowSrc", "Show Source Snapshot", "show", true, true, PLUGIN_RESET_ALL, true, false, true, false, false, false },
    { "snapshotShowTrg", "Show Target Snapshot", "show", true, true, PLUGIN_RESET_ALL, true, false, true, false, false, false },
    { "snapshotShowOut", "Show Output Snapshot", "show", true, true, PLUGIN_RESET_ALL, true, false, true, false, false, false },
    { "learnSource", "Learn Source Range", "Learn", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "learnTarget", "Learn Target Range", "Learn", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "hostBPM", "Host BPM", "Host BPM", true, false, PLUGIN_RESET_ALL, true, false, true, false, false, false },
    { "milkMode", "Milk Mode", "Milk mode", false, false, PLUGIN_RESET_ALL, true, false, true, false, false, false },
    { "adaptiveStartup", "Adaptive Startup", "Adaptive startup", true, true, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "adaptiveEdges", "Adaptive Edges", "Adaptive edges", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "liveMonitoring", "Live Monitoring", "Live monitoring", true, true, PLUGIN_RESET_ALL, true, false, true, false, false, false },
    { "resetOnPlay", "Reset on Play", "Reset on play", false, false, PLUGIN_RESET_ALL, true, true, true, false, false, false },
    { "playbackLoop", "Playback Loop", "Loop", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "timingLowLatency", "Timing Low Latency", "LL", false, false, PLUGIN_RESET_ALL, false, false, true, true, false, false },
    { "channelLink", "Channel-Link", "Channel link", true, true, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "channelLinkMomentary", "Channel-Link (Momentary)", "Momentary link", true, true, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "channelLinkShortTerm", "Channel-Link (Short Term)", "Short term link", true, true, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "channelLinkRMS", "Channel-Link (RMS)", "RMS link", true, true, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "channelLinkTruePeak", "Channel-Link (True Peak)", "True Peak link", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "channelLinkPeak", "Channel-Link (Peak)", "Peak link", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "channelLinkIntegrated", "Channel-Link (Integrated)", "Integrated link", true, true, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "thresholdLinkMomentary", "Threshold-Link (Momentary)", "Momentary link", true, true, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "thresholdLinkShortTerm", "Threshold-Link (Short Term)", "Short term link", true, true, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "thresholdLinkRMS", "Threshold-Link (RMS)", "RMS link", true, true, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "thresholdLinkTruePeak", "Threshold-Link (True Peak)", "True Peak link", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "thresholdLinkPeak", "Threshold-Link (Peak)", "Peak link", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "thresholdLinkIntegrated", "Threshold-Link (Integrated)", "Integrated link", true, true, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "enableMomentary", "Enable Momentary", "Momentary enable", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "enableShortTerm", "Enable Short Term", "Short term enable", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "enableRMS", "Enable RMS", "RMS enable", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "enableTruePeak", "Enable True Peak", "True Peak enable", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "enablePeak", "Enable Peak", "Peak enable", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "enableIntegrated", "Enable Integrated", "Integrated enable", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "enableGainCorrection", "Enable Gain Correction", "Gain correction", true, true, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "enableMakeupGain", "Enable Makeup Gain", "Makeup gain", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "applyGain", "Apply Gain", "Apply gain", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "thresholdLink", "Threshold-Link", "Threshold link", true, true, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "analyzeAll", "Analyze All", "Analyze all", true, true, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "playCalibrationSignal", "Play Calibration Signal", "Play calibration signal", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "adaptiveSPL", "Adaptive SPL", "Adaptive SPL", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "barMode", "Bar Mode", "Bar mode", false, false, PLUGIN_RESET_ALL, true, false, true, false, false, false },
    { "detectorEQLowPassEnabled", "Detector EQ Low-pass Enabled", "", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "detectorEQMidBandEnabled", "Detector EQ Mid Band Enabled", "", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "detectorEQHighPassEnabled", "Detector EQ High-pass Enabled", "", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "eqUtilLpEnabled", "Equalizer Utility Low-pass Enabled", "", false, false, PLUGIN_RESET_NEVER, false, false, true, false, false, false },
    { "eqUtilHpEnabled", "Equalizer Utility High-pass Enabled", "", false, false, PLUGIN_RESET_NEVER, false, false, true, false, false, false },
    { "eqAdaptiveQ", "Equalizer Adaptive Q", "Adaptive Q", false, false, PLUGIN_RESET_NEVER, false, false, true, false, false, false },
    { "eqBand1Enabled", "Equalizer Band 1 Enabled", "", false, false, PLUGIN_RESET_NEVER, false, false, true, false, false, false },
    { "eqBand2Enabled", "Equalizer Band 2 Enabled", "", false, false, PLUGIN_RESET_NEVER, false, false, true, false, false, false },
    { "eqBand3Enabled", "Equalizer Band 3 Enabled", "", false, false, PLUGIN_RESET_NEVER, false, false, true, false, false, false },
    { "eqBand4Enabled", "Equalizer Band 4 Enabled", "", false, false, PLUGIN_RESET_NEVER, false, false, true, false, false, false },
    { "eqBand5Enabled", "Equalizer Band 5 Enabled", "", false, false, PLUGIN_RESET_NEVER, false, false, true, false, false, false },
    { "eqBand6Enabled", "Equalizer Band 6 Enabled", "", false, false, PLUGIN_RESET_NEVER, false, false, true, false, false, false },
    { "eqBand7Enabled", "Equalizer Band 7 Enabled", "", false, false, PLUGIN_RESET_NEVER, false, false, true, false, false, false },
    { "eqBand8Enabled", "Equalizer Band 8 Enabled", "", false, false, PLUGIN_RESET_NEVER, false, false, true, false, false, false },
    { "showDetectorEQ", "Show Detector EQ", "Show detector EQ", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "showHistoryPeak", "Show History Peak", "Show history peak", false, false, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "showSpectrumPeak", "Show Spectrum Peak", "Show spectrum peak", false, false, PLUGIN_RESET_ALL, true, false, true, false, false, false },
    { "showCompanion", "Show Companion", "Show companion", true, true, PLUGIN_RESET_ALL, false, false, true, false, false, false },
    { "compensationLearn", "Learn Compensation", "Learn", false, false, PLUGIN_RESET_ALL, false, false, true, true, false, false },
};

// A non-owning view of one int parameter's choice texts: texts points at one of the static arrays
// below and count is the number of entries a caller may read. Every array lives for the whole
// program, so returned pointers stay valid. A view with count 0 has a null texts pointer and must
// never be indexed.
struct ChoiceList { const char* const* texts; int count; };

// Texts for int row 0, blockSizeUnits: the value is the index into this array. The row's default 1
// reads "Time (ms)", and its registered maximum 2 is the last entry, "Beats". Each registered int
// that has a list keeps the rule maximum = count − 1, so the host's range and the texts line up.
// Adding an entry here means raising the row's maximum and the count in choiceListOf together.
const char* const choices0[] = { "Samples", "Time (ms)", "Beats" };
// Texts for int row 1, lookaheadBudgetUnits. The words match row 0, but the array is separate, so
// editing one row's texts never changes the other. The row is not registered, so these texts are
// reached only through pluginParamIntChoice and not shown to a host. Its default 1 reads "Time
// (ms)".
const char* const choices1[] = { "Samples", "Time (ms)", "Beats" };
// Texts for int row 2, historyLengthUnits, registered with maximum 2 and marked meta. Its default
// 1 reads "Time (secs)". Compare the next array: the same stored number can name different units
// in the two history rows.
const char* const choices2[] = { "Samples", "Time (secs)", "Beats" };
// Texts for int row 3, historyLengthUnitsV2, registered with maximum 3. Entry 2 here is "Time
// (mins)", while value 2 in row 2 reads "Beats". Because of this, a value copied between the two
// rows keeps its number but changes its meaning; only values 0 and 1 read the same. Default 1
// reads "Time (secs)".
const char* const choices3[] = { "Samples", "Time (secs)", "Time (mins)", "Beats" };
// Texts for int row 4, attackUnits (not registered). Its default 1 reads "Attack: ms". The fourth
// entry, value 3, has no counterpart in the unit lists of rows 0 to 3, which stop at "Beats".
const char* const choices4[] = { "Attack: samples", "Attack: ms", "Attack: beats", "Attack: look-ahead" };
// Texts for int row 5, releaseUnits. It mirrors row 4 entry by entry, so value v names the same
// kind of unit in both rows. Default 1 reads "Release: ms".
const char* const choices5[] = { "Release: samples", "Release: ms", "Release: beats", "Release: look-ahead" };
// Texts for int row 6, rateMode. Its default 0 reads "OFF", and values 1 and 2 read "Peak" and
// "Fixed".
const char* const choices6[] = { "OFF", "Peak", "Fixed" };
// Texts for int row 8, lookaheadModeV2. There is no array 7, so row 7 (lookaheadMode, the V1 row)
// has no texts and pluginParamIntChoice returns "" for it. The row's default 1 reads "Look-ahead:
// Offset". The nine entries cover values 0 to 8. lookaheadModeName reads this list.
const char* const choices8[] = { "Look-ahead: OFF", "Look-ahead: Offset", "Look-ahead: Avg", "Look-ahead: Peak", "Look-ahead: Floor", "Look-ahead: Pctile", "Look-ahead: TrMean", "Look-ahead: WtdAvg", "Look-ahead: Trend" };
// Texts for int row 10, loudnessTypeV2, with twelve entries for values 0 to 11. The row's default
// 5 reads "Momentary (Linked)". loudnessTypeUnit below picks its unit suffix by the same value
// numbering, so reordering these entries would also require changing the cases there. Row 9, the
// V1 row, has no array and no texts.
const char* const choices10[] = { "Momentary", "Short term", "RMS", "True Peak", "Peak", "Momentary (Linked)", "Short term (Linked)", "RMS (Linked)", "True Peak (Linked)", "Peak (Linked)", "Integrated", "Integrated (Linked)" };
// Texts for int row 11, distributionType. Its default 1 reads "Normal distribution".
const char* const choices11[] = { "Uniform distribution", "Normal distribution", "Reference distribution", "Source distribution" };
// Texts for int row 12, rasterType, registered with maximum 1. The host sees exactly two choices,
// and its default 1 reads "Histogram: Spectral".
const char* const choices12[] = { "None", "Histogram: Spectral" };
// Texts for int row 13, deltaFieldType, registered with maximum 5, which is the index of "Polar",
// the last of six entries. Its default 1 reads "Swirl".
const char* const choices13[] = { "None", "Swirl", "Pull", "Spiral", "Wave", "Polar" };
// Texts for int row 14, meterType (V1, meta). Its default 7 is the last entry, "Source".
const char* const choices14[] = { "Integrated (LUFS)", "History Average", "History Peak", "History Min", "Global Average", "Global Peak", "Global Min", "Source" };
// Texts for int row 15, meterTypeV2. The first eight entries repeat row 14 in the same order, so
// values 0 to 7 read the same in both rows. Values 8 to 10 exist only here. Its default 7 reads
// "Source".
const char* const choices15[] = { "Integrated (LUFS)", "History Average", "History Peak", "History Min", "Global Average", "Global Peak", "Global Min", "Source", "PSR (True Peak - Short-Term)", "PLR (True Peak - Integrated)", "Crest (Peak - RMS)" };
// Texts for int row 16, outputType. Its default 0 reads "Normal".
const char* const choices16[] = { "Normal", "Bypass", "Delta" };
// Texts for int row 17, dynamicsType. Its default 0 is the first entry, and the six entries cover
// values 0 to 5. Rows 18 and 19, the V1 and V2 low-level rows, have no arrays.
const char* const choices17[] = { "Source › Target", "Compression: downward", "Compression: upward", "Expansion: downward", "Expansion: upward", "Soft Limiting" };
// Texts for int row 20, lowLevelTypeV3. Its default 0 reads "Low-Level Makeup".
const char* const choices20[] = { "Low-Level Makeup", "Low-Level Hold", "Low-Level Bypass", "Low-Level Gate" };
// Texts for int row 21, layoutSourceMode, registered with maximum 4 and default 1, which reads
// "Auto". Arrays 22 and 23 share its shape: values 0 and 1 read "None" and "Auto" in all three
// rows, and values 2 to 4 differ only in which panel comes first.
const char* const choices21[] = { "None", "Auto", "Source only", "Source over Target", "Source over Output" };
// Texts for int row 22, layoutTargetMode, registered with maximum 4. Value 2 reads "Target only"
// here and "Source only" in row 21.
const char* const choices22[] = { "None", "Auto", "Target only", "Target over Source", "Target over Output" };
// Texts for int row 23, layoutOutputMode, registered with maximum 4 and default 1.
const char* const choices23[] = { "None", "Auto", "Output only", "Output over Source", "Output over Target" };
// Texts for int row 24, adaptiveType. Its default 0 reads "Threshold".
const char* const choices24[] = { "Threshold", "Silence" };
// Texts for int row 25, ballisticsType. Its default 0 reads "Natural: dithered", which is also the
// text ballisticsTypeName returns for a value outside 0 to 3.
const char* const choices25[] = { "Natural: dithered", "Natural: direct", "Inertial: dithered", "Inertial: direct" };
// Texts for int row 26, limiterMode. Its default 0 reads "Limiter: Disabled", the same text
// limiterModeName uses as its fallback.
const char* const choices26[] = { "Limiter: Disabled", "Limiter: True Peak", "Limiter: Peak" };
// Texts for int row 27, distributionRangeType. Its default 0 reads "Min/Max", but
// distributionRangeTypeName falls back to entry 1, so a value such as 2 or -1 reads
// "Loudness/Range".
const char* const choices27[] = { "Min/Max", "Loudness/Range" };
// Texts for int row 28, attackBudgetUnits. The words are the same as arrays 0 and 1, held
// separately. Its default 1 reads "Time (ms)".
const char* const choices28[] = { "Samples", "Time (ms)", "Beats" };
// Texts for int row 29, gateAttackMode. Its default 0 reads "sync".
const char* const choices29[] = { "sync", "ms", "ms-soft" };
// Texts for int row 30, gateReleaseMode, identical to array 29. gateModeName reads array 29 only,
// so if the two lists ever diverged, it would report release values with attack texts.
const char* const choices30[] = { "sync", "ms", "ms-soft" };
// Texts for int row 31, fftWindowSize, registered with maximum 9. Entry v reads 128 doubled v
// times: for example, the default 6 gives 128·2⁶ = 8192, and the maximum 9 gives 65536. The stored
// value is the entry index, not the size, so code needing the size must derive it and not parse
// this text.
const char* const choices31[] = { "128", "256", "512", "1024", "2048", "4096", "8192", "16384", "32768", "65536" };
// Texts for int row 32, fftWindowType, registered with maximum 4, which is the index of "Kaiser".
// Its default 1 reads "Hann".
const char* const choices32[] = { "Rect", "Hann", "Hamming", "Blackman", "Kaiser" };
// Texts for int row 33, fftScaleTypeV2, registered with maximum 3. Its default 1 reads "FFT Scale:
// Log". fftScaleTypeName reads this list.
const char* const choices33[] = { "FFT Scale: Linear", "FFT Scale: Log", "FFT Scale: Note", "FFT Scale: Mel" };
// Texts for int row 34, channelMode, registered with maximum 1. Its default 0 reads
// "Channel-linked". Row 35, channelIndex, has no array, so its host parameter, registered up to
// 127, shows plain numbers.
const char* const choices34[] = { "Channel-linked", "Channel-select" };
// Texts for int row 36, rasterOrientation, registered with maximum 1. Its default 0 reads
// "Vertical".
const char* const choices36[] = { "Vertical", "Horizontal" };
// Texts for int row 37, loudnessContourType, with nine entries for values 0 to 8. Its default 3
// reads "ISO 226:2003 (Modern)". loudnessContourTypeName returns "Unknown" for any other value.
const char* const choices37[] = { "None (Flat)", "K-weighting (LUFS)", "ECMA-418 (Precise)", "ISO 226:2003 (Modern)", "ISO 226:2023 (Refined)", "Fletcher-Munson (Classic)", "ITU-R 468 (Broadcast)", "A-Weighting (Environmental)", "C-Weighting (High-SPL)" };
// Texts for int row 39, IIRContourTypeV2. Row 38, the V1 row, has no array. Its default 0 reads
// "K-weighting".
const char* const choices39[] = { "K-weighting", "ECMA-418", "ITU-R 468", "A-Weighting", "C-Weighting" };
// Texts for int row 40, SPLContourType. Its default 1 reads "ISO 226:2023", while
// splContourTypeName falls back to entry 0.
const char* const choices40[] = { "ISO 226:2003", "ISO 226:2023", "Fletcher-Munson" };
// Texts for int row 41, phaseMode, a row marked with the latency flag. Its default 0 reads
// "Minimum Phase".
const char* const choices41[] = { "Minimum Phase", "Linear Phase" };
// Texts for int row 43, calibrationSignalTypeV2. Row 42 has no array. Its default 0 is the first
// entry, and the five entries cover values 0 to 4.
const char* const choices43[] = { "Speakers: Pink Noise (Band-Limited)", "Speakers: Sine Wave at 1 kHz", "Speakers: Pink Noise (Full Bandwidth)", "Headphones: Dialog (Male)", "Headphones: Dialog (Female)" };
// Texts for int row 45, trueGainModeV2. Row 44, the V1 row, has no array. Its default 0 reads
// "Compensated Gain Control".
const char* const choices45[] = { "Compensated Gain Control", "Compensated AGC", "Translation Check", "Gain Control" };
// Texts for int row 46, gainChangeWriteMode. Its default 0 reads "Gain Write: Disabled".
const char* const choices46[] = { "Gain Write: Disabled", "Gain Write: Native", "Gain Write: Compatibility" };
// Texts for int row 47, toleranceMode. Its default 1 reads "LRA Scaling".
const char* const choices47[] = { "Dead Zone", "LRA Scaling", "Adaptive" };
// Texts for int row 49, sidechainModeV2. Row 48 has no array. Its default 0 reads "Disabled", and
// the six entries cover values 0 to 5.
const char* const choices49[] = { "Disabled", "Engage", "Disengage", "Direct", "Engage Trg", "Disengage Trg" };
// Texts for int row 50, detectorEQLowPassSlope. Entry 0 is "6 dB/oct", so value 0 is the gentlest
// slope here.
const char* const choices50[] = { "6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct" };
// Texts for int row 51, detectorEQMidBandShape. Value 3 reads "Band-pass" here but "Notch" in the
// band-type arrays 56 to 63, which also add "Tilt" as value 4. The same number therefore names
// different shapes in the detector and equalizer rows.
const char* const choices51[] = { "Bell", "Low shelf", "High shelf", "Band-pass" };
// Texts for int row 52, detectorEQHighPassSlope, identical to array 50, so detector low-pass and
// high-pass values read alike.
const char* const choices52[] = { "6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct" };
// Texts for int row 53, detectorEQMonitorMode. Its default 0 reads "Monitor Off".
const char* const choices53[] = { "Monitor Off", "Detector (Post Mix)", "Pre-EQ", "Post-EQ", "Delta (Wet - Dry)" };
// Texts for int row 54, eqUtilLpSlope. This list starts at "12 dB/oct", so value 0 reads "12
// dB/oct" here but "6 dB/oct" in the detector slope arrays 50 and 52. Value v here matches value v
// + 1 there.
const char* const choices54[] = { "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct" };
// Texts for int row 55, eqUtilHpSlope, identical to array 54.
const char* const choices55[] = { "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct" };
// Texts for int row 56, eqBand1Type. Arrays 56 to 63 belong to bands 1 to 8 in order and all hold
// the same five entries, each default 0 reading "Bell".
const char* const choices56[] = { "Bell", "Low shelf", "High shelf", "Notch", "Tilt" };
// Texts for int row 57, eqBand2Type. Each band has its own copy, so the eight bands can be edited
// independently.
const char* const choices57[] = { "Bell", "Low shelf", "High shelf", "Notch", "Tilt" };
// Texts for int row 58, eqBand3Type.
const char* const choices58[] = { "Bell", "Low shelf", "High shelf", "Notch", "Tilt" };
// Texts for int row 59, eqBand4Type.
const char* const choices59[] = { "Bell", "Low shelf", "High shelf", "Notch", "Tilt" };
// Texts for int row 60, eqBand5Type.
const char* const choices60[] = { "Bell", "Low shelf", "High shelf", "Notch", "Tilt" };
// Texts for int row 61, eqBand6Type.
const char* const choices61[] = { "Bell", "Low shelf", "High shelf", "Notch", "Tilt" };
// Texts for int row 62, eqBand7Type.
const char* const choices62[] = { "Bell", "Low shelf", "High shelf", "Notch", "Tilt" };
// Texts for int row 63, eqBand8Type, the last of the eight band lists.
const char* const choices63[] = { "Bell", "Low shelf", "High shelf", "Notch", "Tilt" };
// Texts for int row 64, responseMode. Its default 0 reads "Auto", also the fallback of
// responseModeName.
const char* const choices64[] = { "Auto", "Manual" };
// Texts for int row 67, timingModeV3. Rows 65 and 66, the V1 and V2 timing rows, have no arrays.
// The row's default 2 reads "Present (400ms)", while timingModeName falls back to entry 0, "Tight
// (25ms)". The millisecond figures are text only; nothing here turns them into numbers.
const char* const choices67[] = { "Tight (25ms)", "Focus (100ms)", "Present (400ms)", "Deep (3000ms)", "Traditional (300ms)" };
// Texts for int row 68, guardMode. Its default 1 reads "Tail Guard".
const char* const choices68[] = { "Disabled", "Tail Guard", "Transient Guard", "Dual Guard" };
// Texts for int row 70, compensationMode. Row 69, fftScaleType, has no array, so its host
// parameter shows plain numbers. Row 70's default 1 reads "Integrated".
const char* const choices70[] = { "Average", "Integrated" };
// Texts for int row 71, optimizerCompensationMode. Values 1 and 2 carry row 70's texts for values
// 0 and 1, shifted up by one because "None" comes first. Its default 0 reads "None".
const char* const choices71[] = { "None", "Average", "Integrated" };
// Texts for int row 72, syncMode. Its default 0 reads "Match".
const char* const choices72[] = { "Match", "Ceiling", "Floor" };
// Texts for int row 73, syncThresholdMode, the last int row. Its default 3 reads "Both".
const char* const choices73[] = { "Off", "Main", "Reference", "Both" };

// Maps an int table index to its choice list. The case numbers must equal the int rows' indexes,
// and each count must equal the length of its array; the counts are typed by hand, so a count
// larger than the array would let choiceOr read past its end. Any index without a case returns {
// nullptr, 0 }: a gap such as 7, 9 or 35, a negative number, or anything past 73. Callers then see
// no texts.
ChoiceList choiceListOf (int index)
{
    // A switch on the raw index: no bounds check is needed before it, because every value without
    // a case reaches the default.
    switch (index)
    {
        // Count 3 matches array 0 and equals row 0's registered maximum 2 plus one. The same
        // relation holds for cases 2, 3, 12, 13, 21 to 23, 31 to 34 and 36.
        case 0: return { choices0, 3 };
        // A separate case for row 1, even though its texts equal row 0's.
        case 1: return { choices1, 3 };
        case 2: return { choices2, 3 };
        // Count 4 gives values 0 to 3 for historyLengthUnitsV2, one more than case 2 allows.
        case 3: return { choices3, 4 };
        case 4: return { choices4, 4 };
        case 5: return { choices5, 4 };
        case 6: return { choices6, 3 };
        // Count 9: lookaheadModeName accepts values 0 to 8, and 9 gets its fallback.
        case 8: return { choices8, 9 };
        // Count 12: loudnessTypeName accepts values 0 to 11, so value 12 reads "Auto" through the
        // fallback.
        case 10: return { choices10, 12 };
        case 11: return { choices11, 4 };
        case 12: return { choices12, 2 };
        case 13: return { choices13, 6 };
        // Count 8 for meterType. Case 15 allows three more values with the same first eight texts.
        case 14: return { choices14, 8 };
        case 15: return { choices15, 11 };
        case 16: return { choices16, 3 };
        case 17: return { choices17, 6 };
        // The first case after 17: rows 18 and 19 have no case and so no texts.
        case 20: return { choices20, 4 };
        case 21: return { choices21, 5 };
        case 22: return { choices22, 5 };
        case 23: return { choices23, 5 };
        case 24: return { choices24, 2 };
        case 25: return { choices25, 4 };
        case 26: return { choices26, 3 };
        case 27: return { choices27, 2 };
        case 28: return { choices28, 3 };
        case 29: return { choices29, 3 };
        case 30: return { choices30, 3 };
        // Count 10 lets values 0 to 9 show sizes; row 31's registered maximum 9 is the last that
        // does.
        case 31: return { choices31, 10 };
        case 32: return { choices32, 5 };
        case 33: return { choices33, 4 };
        case 34: return { choices34, 2 };
        // Case 35 is absent, so channelIndex gets count 0 and its values 0 to 127 have no texts.
        case 36: return { choices36, 2 };
        case 37: return { choices37, 9 };
        case 39: return { choices39, 5 };
        case 40: return { choices40, 3 };
        case 41: return { choices41, 2 };
        // Cases 42 and 44 are absent, so the V1 calibration and true-gain rows get count 0.
        case 43: return { choices43, 5 };
        case 45: return { choices45, 4 };
        case 46: return { choices46, 3 };
        case 47: return { choices47, 3 };
        case 49: return { choices49, 6 };
        // Cases 50 and 52 give the detector slopes six values each, and cases 54 and 55 give the
        // utility slopes five.
        case 50: return { choices50, 6 };
        case 51: return { choices51, 4 };
        case 52: return { choices52, 6 };
        case 53: return { choices53, 5 };
        case 54: return { choices54, 5 };
        case 55: return { choices55, 5 };
        // Cases 56 to 63 each give five values for the eight band-type rows.
        case 56: return { choices56, 5 };
        case 57: return { choices57, 5 };
        case 58: return { choices58, 5 };
        case 59: return { choices59, 5 };
        case 60: return { choices60, 5 };
        case 61: return { choices61, 5 };
        case 62: return { choices62, 5 };
        case 63: return { choices63, 5 };
        case 64: return { choices64, 2 };
        // Cases 65 and 66 are absent, so only timingModeV3 of the three timing rows has texts.
        case 67: return { choices67, 5 };
        case 68: return { choices68, 4 };
        case 70: return { choices70, 2 };
        case 71: return { choices71, 3 };
        case 72: return { choices72, 3 };
        // The highest index with a list: 73 is also the last int row.
        case 73: return { choices73, 4 };
        // Reached for every index with no list. The null pointer is safe only because the count is
        // 0 and choiceOr compares before it indexes.
        default: return { nullptr, 0 };
    }
}

// Returns value's text from index's list, or other when the value is outside that list. A negative
// value, a value at or past count, or an index with no list (count 0, so no value passes) all give
// other. The returned pointer is either a static entry or the caller's own other, so its lifetime
// follows whichever one was chosen.
const char* choiceOr (int index, int32_t value, const char* other)
{
    // choiceListOf is called on every lookup. It is a plain switch and returns the view by value,
    // with no allocation, which keeps the noexcept callers below from throwing.
    const auto list = choiceListOf (index);
    // The lower bound is needed because value is signed: -1 would otherwise index before the
    // array. With index 31 and value 6, count is 10, so the test passes and the result is "8192".
    // With value 10, the test fails and the result is other.
    return value >= 0 && value < list.count ? list.texts[value] : other;
}
} // namespace

// An index past the table is clamped to row 0 rather than rejected, so an out-of-range index
// silently yields blockSize's row. Because the index is unsigned, a negative int converted to it
// becomes large and also lands on row 0. Callers that must tell a valid index from an invalid one
// have to compare with PLUGIN_PARAM_FLOAT_COUNT themselves.
const PluginParamFloatInfo& pluginParamFloatInfo (uint32_t index) noexcept { return floatInfos[index < PLUGIN_PARAM_FLOAT_COUNT ? index : 0]; }
// The same clamp: any index of 74 or more returns row 0, blockSizeUnits.
const PluginParamIntInfo& pluginParamIntInfo (uint32_t index) noexcept { return intInfos[index < PLUGIN_PARAM_INT_COUNT ? index : 0]; }
// The same clamp for bools: an out-of-range index returns row 0, sidechain.
const PluginParamBoolInfo& pluginParamBoolInfo (uint32_t index) noexcept { return boolInfos[index < PLUGIN_PARAM_BOOL_COUNT ? index : 0]; }

// Returns the number of texts for an int row, or 0 for an index past the table or a row with no
// list. For example, 31 gives 10, 35 gives 0 and 74 gives 0. The explicit bound check keeps an
// unsigned index above INT_MAX from turning negative when cast to int.
int pluginParamIntChoiceCount (uint32_t index) noexcept { return index < PLUGIN_PARAM_INT_COUNT ? choiceListOf ((int) index).count : 0; }

// Returns the text of an int row's value, or "" for an unknown row, a row with no list or an
// out-of-range value. For example, (10, 5) gives "Momentary (Linked)", (10, 12) gives "" and (7,
// 0) gives "". Unlike the named helpers below, an empty result here means "no text", so callers
// can test for it.
const char* pluginParamIntChoice (uint32_t index, int32_t value) noexcept
{
    // The bound check comes first so that the cast to int never sees an index past the table.
    return index < PLUGIN_PARAM_INT_COUNT ? choiceOr ((int) index, value, "") : "";
}

// Reads row 8's list, the V2 row, for any look-ahead mode value. The fallback equals entry 0, so
// value 9 and value 0 both read "Look-ahead: OFF".
const char* lookaheadModeName (int32_t value) noexcept { return choiceOr (8, value, "Look-ahead: OFF"); }
// Reads row 10's list. The fallback "Auto" is not among its twelve entries, so "Auto" appears only
// for a value below 0 or above 11.
const char* loudnessTypeName (int32_t value) noexcept { return choiceOr (10, value, "Auto"); }
// Reads row 21's list. The fallback equals entry 0, so 5 and 0 both give "None".
const char* layoutSourceModeName (int32_t value) noexcept { return choiceOr (21, value, "None"); }
// Reads row 22's list, with the same "None" fallback as entry 0.
const char* layoutTargetModeName (int32_t value) noexcept { return choiceOr (22, value, "None"); }
// Reads row 23's list, with the same "None" fallback as entry 0.
const char* layoutOutputModeName (int32_t value) noexcept { return choiceOr (23, value, "None"); }
// Reads row 25's list. The fallback repeats entry 0, so any value outside 0 to 3 reads as the
// row's default.
const char* ballisticsTypeName (int32_t value) noexcept { return choiceOr (25, value, "Natural: dithered"); }
// Reads row 26's list. Values outside 0 to 2 read "Limiter: Disabled", like value 0.
const char* limiterModeName (int32_t value) noexcept { return choiceOr (26, value, "Limiter: Disabled"); }
// Reads row 27's list. The fallback is entry 1, so -1 or 2 reads "Loudness/Range" while the row's
// default 0 reads "Min/Max".
const char* distributionRangeTypeName (int32_t value) noexcept { return choiceOr (27, value, "Loudness/Range"); }
// Serves both gate rows, 29 and 30, through array 29 alone. This gives right texts only while
// arrays 29 and 30 stay identical.
const char* gateModeName (int32_t value) noexcept { return choiceOr (29, value, "sync"); }
// Reads row 31's list. The fallback "128" equals entry 0, so value 10 or -1 reads the smallest
// size.
const char* fftWindowSizeName (int32_t value) noexcept { return choiceOr (31, value, "128"); }
// Reads row 33's list, the V2 scale row, so all four of its values have texts. Row 69, the V1
// scale row, has no list of its own.
const char* fftWindowTypeName (int32_t value) noexcept { return choiceOr (32, value, "Rect"); }
// Reads row 34's list. The fallback equals entry 0.
const char* fftScaleTypeName (int32_t value) noexcept { return choiceOr (33, value, "FFT Scale: Linear"); }
// Reads row 36's list. The fallback equals entry 0.
const char* channelModeName (int32_t value) noexcept { return choiceOr (34, value, "Channel-linked"); }
// Reads row 37's list. Here the fallback "Unknown" is outside the list, so a caller can tell an
// unlisted value from value 0.
const char* rasterOrientationName (int32_t value) noexcept { return choiceOr (36, value, "Vertical"); }
// Reads row 39's list, the V2 IIR row. The fallback equals entry 0, so 5 and 0 both read
// "K-weighting".
const char* loudnessContourTypeName (int32_t value) noexcept { return choiceOr (37, value, "Unknown"); }
// Reads row 40's list. The fallback is entry 0, not the row's default 1.
const char* iirContourTypeName (int32_t value) noexcept { return choiceOr (39, value, "K-weighting"); }
// Reads row 41's list. The fallback equals entry 0, so values other than 0 and 1 read "Minimum
// Phase".
const char* splContourTypeName (int32_t value) noexcept { return choiceOr (40, value, "ISO 226:2003"); }
// Reads row 43's list, the V2 row. The fallback equals entry 0.
const char* phaseModeName (int32_t value) noexcept { return choiceOr (41, value, "Minimum Phase"); }
// Reads row 45's list, the V2 row. The fallback equals entry 0.
const char* calibrationSignalTypeName (int32_t value) noexcept { return choiceOr (43, value, "Speakers: Pink Noise (Band-Limited)"); }
// Reads row 46's list. The fallback equals entry 0.
const char* trueGainModeName (int32_t value) noexcept { return choiceOr (45, value, "Compensated Gain Control"); }
// Reads row 47's list. The fallback is entry 0, although the row's default 1 reads "LRA Scaling".
const char* gainChangeWriteModeName (int32_t value) noexcept { return choiceOr (46, value, "Gain Write: Disabled"); }
// Reads row 49's list, the V2 row. The fallback equals entry 0, so 6 reads "Disabled".
const char* toleranceModeName (int32_t value) noexcept { return choiceOr (47, value, "Dead Zone"); }
// Reads row 51's four detector shapes. Value 4 falls back to "Bell" here, even though value 4
// reads "Tilt" in the equalizer band lists.
const char* sidechainModeName (int32_t value) noexcept { return choiceOr (49, value, "Disabled"); }
// Reads row 53's list. The fallback equals entry 0.
const char* detectorEQMidBandShapeName (int32_t value) noexcept { return choiceOr (51, value, "Bell"); }
// Reads row 64's list. The fallback equals entry 0.
const char* detectorEQMonitorModeName (int32_t value) noexcept { return choiceOr (53, value, "Monitor Off"); }
// Reads row 67's list, the V3 row. The fallback is entry 0, while the row's default 2 reads
// "Present (400ms)".
const char* responseModeName (int32_t value) noexcept { return choiceOr (64, value, "Auto"); }
// Reads row 68's list. The fallback equals entry 0, although the row's default is 1.
const char* timingModeName (int32_t value) noexcept { return choiceOr (67, value, "Tight (25ms)"); }
// Reads row 70's list. The fallback is entry 0, while the row's default 1 reads "Integrated".
const char* guardModeName (int32_t value) noexcept { return choiceOr (68, value, "Disabled"); }
// Reads row 71's list. The fallback equals entry 0.
const char* compensationModeName (int32_t value) noexcept { return choiceOr (70, value, "Average"); }
// Reads row 72's list. The fallback equals entry 0.
const char* optimizerCompensationModeName (int32_t value) noexcept { return choiceOr (71, value, "None"); }
// Reads row 73's list. The fallback is entry 0, "Off", while the row's default 3 reads "Both".
const char* syncModeName (int32_t value) noexcept { return choiceOr (72, value, "Match"); }
// Reads the id through the clamping lookup, so an out-of-range index returns row 0's id,
// "blockSize", never null.
const char* syncThresholdModeName (int32_t value) noexcept { return choiceOr (73, value, "Off"); }

// Reads the name through the clamping lookup: an out-of-range index gives row 0's name.
const char* pluginParamFloatId (uint32_t index) noexcept { return pluginParamFloatInfo (index).id; }
// Unlike the id and name lookups, the label checks the bound itself and returns "" past the table
// instead of row 0's label.
const char* pluginParamFloatName (uint32_t index) noexcept { return pluginParamFloatInfo (index).name; }
// Reads the id through the clamping lookup: an out-of-range index gives "blockSizeUnits".
const char* pluginParamFloatLabel (uint32_t index) noexcept { return index < PLUGIN_PARAM_FLOAT_COUNT ? floatInfos[index].label : ""; }
// Reads the name through the clamping lookup.
const char* pluginParamIntId (uint32_t index) noexcept { return pluginParamIntInfo (index).id; }
// Reads the id through the clamping lookup: an out-of-range index gives "sidechain".
const char* pluginParamIntName (uint32_t index) noexcept { return pluginParamIntInfo (index).name; }
// Reads the name through the clamping lookup.
const char* pluginParamBoolId (uint32_t index) noexcept { return pluginParamBoolInfo (index).id; }
// This label goes through the clamping lookup, unlike the float label, so an out-of-range index
// returns row 0's label, "Sidechain", not "". Several rows in range have the label "", so an empty
// result does not by itself mean a bad index.
const char* pluginParamBoolName (uint32_t index) noexcept { return pluginParamBoolInfo (index).name; }
const char* pluginParamBoolLabel (uint32_t index) noexcept { return pluginParamBoolInfo (index).label; }



// Returns the unit suffix, with its leading space, for a loudness type value numbered as in row
// 10's list. The returned literals are static.
const char* loudnessTypeUnit (int32_t loudnessType) noexcept
{
    // Only the listed values change the unit. Every other value, including negatives and values
    // past the list, gets " LUFS".
    switch (loudnessType)
    {
        // In row 10's list these are "RMS", "Peak", "RMS (Linked)" and "Peak (Linked)". Reordering
        // that list would require renumbering these cases.
        case 2: case 4: case 7: case 9: return " dBFS";
        // In row 10's list these are "True Peak" and "True Peak (Linked)".
        case 3: case 8: return " dBTP";
        // Covers the momentary, short-term and integrated entries, linked or not, for example 0,
        // 5, 10 and 11. It also covers any value outside 0 to 11, so an unknown type reads as "
        // LUFS".
        default: return " LUFS";
    }
}

# JUCE's module code compiles exactly once, into korvo_juce. Its module targets are linked
# PRIVATE (their .cpp files are interface sources, so they compile only here) and their include
# directories and definitions are re-exported, so that every target, the plug-in wrappers
# included, sees the same configuration.

set(KORVO_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0   # fixed from the first build: it affects saved-state compatibility
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_USE_MP3AUDIOFORMAT=1      # reading MP3 files (JUCE's own decoder)
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

set(KORVO_JUCE_MODULES
    juce::juce_audio_utils
    juce::juce_audio_processors
    juce::juce_audio_formats
    juce::juce_audio_devices
    juce::juce_dsp
    juce::juce_opengl
    juce::juce_gui_extra)

# Builds one static JUCE library named ${name}; extra definitions are PUBLIC.
function(korvo_add_juce_library name)
    cmake_parse_arguments(ARG "" "" "MODULES;DEFINITIONS" ${ARGN})
    add_library(${name} STATIC)
    target_link_libraries(${name} PRIVATE ${ARG_MODULES})
    target_compile_definitions(${name} PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 ${KORVO_JUCE_DEFINITIONS} ${ARG_DEFINITIONS})
    # The module targets' own include directories and JUCE_MODULE_AVAILABLE_* flags. Users see
    # JUCE's headers as system headers: warnings are for the project's own code.
    target_include_directories(${name} SYSTEM INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    target_link_libraries(${name} PUBLIC
        PkgConfig::AUDIO_CODECS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        Threads::Threads ${CMAKE_DL_LIBS})
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
    if(KORVO_SANITIZE MATCHES "undefined")
        # JUCE copies and compares empty memory blocks through null pointers (memcpy and memcmp
        # of no bytes), and its FLAC reader shifts negative samples left: harmless (GCC and
        # Clang define such shifts, as C++20 does), and JUCE's own code.
        target_compile_options(${name} PRIVATE -fno-sanitize=nonnull-attribute,shift-base)
    endif()
endfunction()

find_package(Threads REQUIRED)
korvo_add_juce_library(korvo_juce MODULES ${KORVO_JUCE_MODULES})

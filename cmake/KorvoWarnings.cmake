# Warnings for the project's own code: -Wall -Wextra and the warnings JUCE recommends for its
# users' code. JUCE's own sources get none: they compile into korvo_juce (and, for the plug-in
# wrappers, into the plug-in targets) without these flags, and every target sees JUCE's headers
# as system headers (KorvoJuce.cmake). scripts/test turns the warnings into errors.
option(KORVO_WARNINGS_AS_ERRORS "Treat warnings in the project's own code as errors" OFF)

add_library(korvo_warnings INTERFACE)
target_link_libraries(korvo_warnings INTERFACE juce::juce_recommended_warning_flags)
target_compile_options(korvo_warnings INTERFACE -Wall -Wextra $<$<BOOL:${KORVO_WARNINGS_AS_ERRORS}>:-Werror>)

# The warning flags as a list, for the project's files inside targets that also compile JUCE's
# sources (the plug-in wrappers), where they are set per file.
get_target_property(KORVO_JUCE_RECOMMENDED_WARNINGS juce::juce_recommended_warning_flags INTERFACE_COMPILE_OPTIONS)
set(KORVO_WARNING_FLAGS ${KORVO_JUCE_RECOMMENDED_WARNINGS} -Wall -Wextra)
if(KORVO_WARNINGS_AS_ERRORS)
    list(APPEND KORVO_WARNING_FLAGS -Werror)
endif()

# Every target made of the project's own sources only.
function(korvo_enable_warnings)
    foreach(target IN LISTS ARGN)
        target_link_libraries(${target} PRIVATE korvo_warnings)
    endforeach()
endfunction()

# The project's own files of a target that also compiles JUCE's sources.
function(korvo_enable_warnings_for_sources)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${KORVO_WARNING_FLAGS})
endfunction()

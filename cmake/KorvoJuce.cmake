# JUCE's module code compiles exactly once, into korvo_juce. Its module targets are linked
# PRIVATE (their .cpp files are interface sources, so they compile only here) and their include
# directories and definitions are re-exported, so that every target, the plug-in wrappers
# included, sees the same configuration.

set(KORVO_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0   # fixed from the first build: it affects saved-state compatibility
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_USE_MP3AUDIOFORMAT=0      # MP3 files are read through libmpg123 (PluginMp3AudioFormat)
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

# Our own fixes to JUCE's sources: each patch in cmake/juce-patches/ begins with its reason. They
# are applied at configure time to a copy of the modules they touch, in the build folder, beside
# links to the modules left as they are; every JUCE target then reads its sources and headers
# from there, so that no target sees an unpatched file. A patch that no longer applies (another
# JUCE) stops the configuration. KORVO_JUCE_MODULES_DIR names that folder, for targets that include
# a JUCE file by its path.
set(KORVO_JUCE_PATCHES
    ${CMAKE_CURRENT_LIST_DIR}/juce-patches/vst3-wrapper-input-mapping-without-copy.patch
    ${CMAKE_CURRENT_LIST_DIR}/juce-patches/opengl-core-functions-loaded-with-the-context.patch)

function(korvo_patch_juce_modules)
    set(root "${CMAKE_BINARY_DIR}/juce-modules")
    find_program(KORVO_PATCH_PROGRAM patch REQUIRED)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGN})

    # The files and modules the patches touch, from their "+++ b/<module>/<path>" lines.
    set(patched_files)
    set(patched_modules)
    set(stamp "${JUCE_MODULES_DIR}")
    foreach(patch IN LISTS ARGN)
        file(STRINGS "${patch}" lines REGEX "^\\+\\+\\+ b/")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^\\+\\+\\+ b/([^\t]+).*" "\\1" path "${line}")
            string(REGEX REPLACE "/.*" "" module "${path}")
            list(APPEND patched_files ${path})
            list(APPEND patched_modules ${module})
        endforeach()
        file(SHA256 "${patch}" hash)
        string(APPEND stamp " ${hash}")
    endforeach()
    list(REMOVE_DUPLICATES patched_modules)

    # Made again only when a patch or the place of JUCE's sources changes.
    set(old_stamp "")
    if(EXISTS "${root}/.stamp")
        file(READ "${root}/.stamp" old_stamp)
    endif()
    if(NOT old_stamp STREQUAL stamp)
        file(REMOVE_RECURSE "${root}")
        file(MAKE_DIRECTORY "${root}")
        file(GLOB modules LIST_DIRECTORIES true RELATIVE "${JUCE_MODULES_DIR}" "${JUCE_MODULES_DIR}/*")
        foreach(module IN LISTS modules)
            if(module IN_LIST patched_modules)
                file(COPY "${JUCE_MODULES_DIR}/${module}" DESTINATION "${root}")
            else()
                file(CREATE_LINK "${JUCE_MODULES_DIR}/${module}" "${root}/${module}" SYMBOLIC)
            endif()
        endforeach()
        # JUCE's files end their lines in CR LF; the patches, as text files, in LF alone.
        foreach(path IN LISTS patched_files)
            if(EXISTS "${root}/${path}")
                file(READ "${root}/${path}" text)
                string(REPLACE "\r\n" "\n" text "${text}")
                file(WRITE "${root}/${path}" "${text}")
            endif()
        endforeach()
        foreach(patch IN LISTS ARGN)
            execute_process(COMMAND "${KORVO_PATCH_PROGRAM}" -p1 --batch --forward --silent -d "${root}" -i "${patch}"
                            RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
            if(NOT result EQUAL 0)
                file(REMOVE_RECURSE "${root}")
                message(FATAL_ERROR "The JUCE patch ${patch} does not apply to ${JUCE_MODULES_DIR}:\n${output}")
            endif()
        endforeach()
        file(WRITE "${root}/.stamp" "${stamp}")
    endif()
    set(KORVO_JUCE_MODULES_DIR "${root}" PARENT_SCOPE)

    get_property(targets GLOBAL PROPERTY _juce_module_names)
    list(APPEND targets juce_audio_plugin_client_utils juce_vst3_headers juce_lilv_headers juce_ara_headers)
    foreach(kind Standalone Unity VST VST3 LV2 AU AUv3 AAX)
        list(APPEND targets juce_audio_plugin_client_${kind})
    endforeach()
    foreach(target IN LISTS targets)
        if(NOT TARGET ${target})
            continue()
        endif()
        foreach(property INTERFACE_SOURCES INTERFACE_INCLUDE_DIRECTORIES)
            get_target_property(values ${target} ${property})
            if(values)
                string(REPLACE "${JUCE_MODULES_DIR}" "${root}" values "${values}")
                set_target_properties(${target} PROPERTIES ${property} "${values}")
            endif()
        endforeach()
    endforeach()
endfunction()

korvo_patch_juce_modules(${KORVO_JUCE_PATCHES})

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
    if(juce::juce_opengl IN_LIST ARG_MODULES)
        # libGL is opened when the first OpenGL context is made, not linked (juce-glue/).
        target_sources(${name} PRIVATE ${KORVO_JUCE_GLUE_DIR}/KorvoOpenGLLibrary.cpp)
    endif()
    if(KORVO_SANITIZE MATCHES "undefined")
        # JUCE copies and compares empty memory blocks through null pointers (memcpy and memcmp
        # of no bytes), and its FLAC reader shifts negative samples left: harmless (GCC and
        # Clang define such shifts, as C++20 does), and JUCE's own code.
        target_compile_options(${name} PRIVATE -fno-sanitize=nonnull-attribute,shift-base)
    endif()
endfunction()

set(KORVO_JUCE_GLUE_DIR ${CMAKE_CURRENT_LIST_DIR}/juce-glue)
# JUCE's OpenGL module lists libGL among the libraries to link; our glue opens it instead.
get_target_property(korvo_opengl_libraries juce_opengl INTERFACE_LINK_LIBRARIES)
list(REMOVE_ITEM korvo_opengl_libraries GL)
set_target_properties(juce_opengl PROPERTIES INTERFACE_LINK_LIBRARIES "${korvo_opengl_libraries}")

find_package(Threads REQUIRED)
korvo_add_juce_library(korvo_juce MODULES ${KORVO_JUCE_MODULES})

# One GoogleTest executable per module, built from its tests/ folder. The shared main starts
# JUCE's message manager so that tests can use timers, async calls and images.
function(korvo_add_test_executable name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} korvo_test_main GTest::gtest)
    korvo_enable_warnings(${name})
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${KORVO_TEST_TIMEOUT} ENVIRONMENT "KORVO_TESTING=1")
endfunction()

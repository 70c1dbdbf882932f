# vpn_add_fuzz_target(NAME name SOURCES ... LIBS ... [TIMEOUT s])
# Builds fuzz_<name> around its LLVMFuzzerTestOneInput: a libFuzzer fuzzer in
# the clang sanitizer build (VPN_LIBFUZZER, see VpnSanitize.cmake), elsewhere a
# program that runs the inputs it is given (tests/fuzz/FuzzInputRunner.cpp).
# Either way CTest runs it once over its seed corpus tests/fuzz/corpus/<name>
# as the test fuzz_<name> with the label "fuzz"; `scripts/fuzz <name>` fuzzes.
function(vpn_add_fuzz_target)
    cmake_parse_arguments(F "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    set(target fuzz_${F_NAME})
    add_executable(${target} ${F_SOURCES})
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/tests/fuzz")
    target_link_libraries(${target} PRIVATE ${F_LIBS})
    if(VPN_LIBFUZZER)
        target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    else()
        target_sources(${target} PRIVATE "${CMAKE_SOURCE_DIR}/tests/fuzz/FuzzInputRunner.cpp")
    endif()
    set(corpus "${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${F_NAME}")
    if(NOT IS_DIRECTORY "${corpus}")
        message(FATAL_ERROR "fuzz target ${F_NAME} has no seed corpus in ${corpus}")
    endif()
    set(command $<TARGET_FILE:${target}> -runs=0 "${corpus}")
    if(VPN_TEST_LAUNCHER)
        set(command ${VPN_TEST_LAUNCHER} ${target} ${command})
    endif()
    add_test(NAME ${target} COMMAND ${command})
    vpn_test_runs(${target} ${target})
    if(NOT F_TIMEOUT)
        set(F_TIMEOUT 120)
    endif()
    set_tests_properties(${target} PROPERTIES LABELS fuzz TIMEOUT ${F_TIMEOUT})
    if(VPN_SANITIZE)
        # Full stacks, so that the leak entries of tests/sanitizer/lsan.supp
        # can name a library's reader whose own frames have no frame pointers.
        set_tests_properties(${target} PROPERTIES ENVIRONMENT "ASAN_OPTIONS=fast_unwind_on_malloc=0")
    endif()
endfunction()

# The sanitizer build (scripts/test --sanitize): AddressSanitizer with leak
# checking and UndefinedBehaviorSanitizer over the whole project. With clang the
# code is also instrumented for libFuzzer, so that the fuzz targets of this
# build are real fuzzers (scripts/fuzz).
option(VPN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

set(VPN_SANITIZER_DIR "${CMAKE_SOURCE_DIR}/tests/sanitizer")
set(VPN_LIBFUZZER OFF)
set(VPN_TEST_LAUNCHER "")

if(VPN_SANITIZE)
    set(sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
    add_compile_options(${sanitize_flags} -O1)
    add_link_options(${sanitize_flags})

    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        include(CheckCXXSourceCompiles)
        set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
        check_cxx_source_compiles([[
            #include <cstddef>
            #include <cstdint>
            extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }]]
            VPN_HAVE_LIBFUZZER)
        unset(CMAKE_REQUIRED_FLAGS)
        if(VPN_HAVE_LIBFUZZER)
            set(VPN_LIBFUZZER ON)
            add_compile_options(-fsanitize=fuzzer-no-link)
        endif()
    endif()

    # Every test runs through this launcher: the programs it starts write their
    # reports into a folder of the test, and a report there fails the test.
    set(VPN_SANITIZER_REPORTS "${CMAKE_BINARY_DIR}/sanitizer-reports")
    set(VPN_TEST_LAUNCHER bash "${VPN_SANITIZER_DIR}/run-test" "${VPN_SANITIZER_REPORTS}")

    find_program(VPN_LLVM_SYMBOLIZER NAMES llvm-symbolizer llvm-symbolizer-14
                 PATHS /usr/lib/llvm-14/bin)
    if(NOT VPN_LLVM_SYMBOLIZER)
        set(VPN_LLVM_SYMBOLIZER "")
    endif()
endif()

# The sanitizer settings built into every program (tests/sanitizer/sanitizer_hooks.c).
if(VPN_SANITIZE)
    add_library(vpn_sanitizer_hooks OBJECT "${VPN_SANITIZER_DIR}/sanitizer_hooks.c")
    target_compile_definitions(vpn_sanitizer_hooks PRIVATE
        VPN_LSAN_SUPPRESSIONS="${VPN_SANITIZER_DIR}/lsan.supp"
        VPN_UBSAN_SUPPRESSIONS="${VPN_SANITIZER_DIR}/ubsan.supp"
        VPN_SYMBOLIZER="${VPN_LLVM_SYMBOLIZER}")
endif()

# Adds those settings to every executable below the directory: a program that
# sudo runs gets none of its caller's sanitizer variables.
function(vpn_sanitizer_hook_executables dir)
    if(NOT VPN_SANITIZE)
        return()
    endif()
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            target_sources(${target} PRIVATE $<TARGET_OBJECTS:vpn_sanitizer_hooks>)
        endif()
    endforeach()
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(subdir ${subdirs})
        vpn_sanitizer_hook_executables("${subdir}")
    endforeach()
endfunction()

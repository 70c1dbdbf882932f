# Build time of the test builds: CI builds the project twice (build/ and
# build-sanitize/) and may have two cores for it.
#
# VPN_DEBUG_INFO=lines keeps line tables only (-g1): backtraces and sanitizer
# reports still name function, file and line; a debugger shows no variables.
# scripts/test builds so; a build configured by hand keeps full debug info.
set(VPN_DEBUG_INFO "full" CACHE STRING "Debug information: full, or lines (line tables only)")
set_property(CACHE VPN_DEBUG_INFO PROPERTY STRINGS full lines)
if(VPN_DEBUG_INFO STREQUAL "lines")
    add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
elseif(NOT VPN_DEBUG_INFO STREQUAL "full")
    message(FATAL_ERROR "VPN_DEBUG_INFO: full or lines, not '${VPN_DEBUG_INFO}'")
endif()

# The test builds link with lld (scripts/install-deps installs it): a hundred
# test programs link against the same static libraries.
if(VPN_TEST_BUILD)
    include(CheckLinkerFlag)
    check_linker_flag(CXX "-fuse-ld=lld" VPN_HAVE_LLD)
    if(VPN_HAVE_LLD)
        add_link_options(-fuse-ld=lld)
    endif()
endif()

# vpn_unity_build(target [BATCH n])
# Compiles the library's sources in unity batches of at most n files (8).
# cmake/unity_groups.py puts two files into one batch only when neither uses
# a name that the other keeps to itself, so a batch never changes what the code
# means; a file that leaks a macro or a using-directive stays on its own. The
# batches are worked out again at every configure and after every change of a
# source of the library.
option(VPN_UNITY_BUILD "Compile the libraries in unity batches" ON)
find_package(Python3 COMPONENTS Interpreter)

function(vpn_unity_build target)
    cmake_parse_arguments(U "" "BATCH" "" ${ARGN})
    if(NOT VPN_UNITY_BUILD OR NOT Python3_Interpreter_FOUND)
        return()
    endif()
    if(NOT U_BATCH)
        set(U_BATCH 8)
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(candidates "")
    set(watched "")
    foreach(source ${sources})
        if(source MATCHES "^\\$<")
            continue()
        endif()
        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
        list(APPEND watched "${path}")
        if(NOT path MATCHES "\\.cpp$")
            continue()
        endif()
        # CMake compiles files with their own flags alone anyway.
        set(own_flags "")
        foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
            get_source_file_property(value "${path}" ${property})
            if(value)
                set(own_flags "${value}")
            endif()
        endforeach()
        if(own_flags STREQUAL "")
            list(APPEND candidates "${path}")
        endif()
    endforeach()
    get_target_property(include_dirs ${target} INCLUDE_DIRECTORIES)
    list(FILTER include_dirs EXCLUDE REGEX "\\$<")

    set(groups_file "${CMAKE_CURRENT_BINARY_DIR}/${target}-unity-groups.txt")
    execute_process(
        COMMAND "${Python3_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/cmake/unity_groups.py"
                ${U_BATCH} "${groups_file}" ${include_dirs} -- ${candidates}
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(WARNING "${target}: no unity batches (cmake/unity_groups.py failed)")
        return()
    endif()
    file(STRINGS "${groups_file}" lines)
    foreach(line ${lines})
        string(REGEX MATCH "^([0-9]+);(.*)$" _ "${line}")
        set_source_files_properties("${CMAKE_MATCH_2}" PROPERTIES UNITY_GROUP "batch${CMAKE_MATCH_1}")
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${watched} "${CMAKE_SOURCE_DIR}/cmake/unity_groups.py")
endfunction()

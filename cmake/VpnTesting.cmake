# vpn_add_qt_test(NAME name SOURCES ... [LIBS ...] LABELS ... [TIMEOUT s]
#                 [ENVIRONMENT ...] [RESOURCE_LOCK ...] [WRAPPER command ...])
# Builds one QtTest executable and registers it with CTest under its area label.
# WRAPPER runs the test through a command (e.g. one that sets up a mount view).
# Tests that use a fixed port or a real openvpn take a RESOURCE_LOCK
# ("openvpn", "port-10011", "port-10014") so that parallel runs do not collide.
# "openvpn" also covers any stand-in run under that name: tests that count
# the machine's openvpn processes see every test's.
# In the sanitizer build every test runs through VPN_TEST_LAUNCHER
# (cmake/VpnSanitize.cmake), which is empty otherwise. The client's screen and
# application tests each get a home of their own (tests/support/own-home): they
# run side by side and write settings; and a display of their own
# (tests/support/own-display), so one test's window never takes another's focus.
function(vpn_add_qt_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT;RESOURCE_LOCK;WRAPPER" ${ARGN})
    if("client-ui" IN_LIST T_LABELS OR "client-screens" IN_LIST T_LABELS)
        set(T_WRAPPER "${CMAKE_SOURCE_DIR}/tests/support/own-home"
            "${CMAKE_SOURCE_DIR}/tests/support/own-display" ${T_WRAPPER})
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE Qt5::Test ${T_LIBS})
    vpn_test_runs(${T_NAME} ${T_NAME})
    _vpn_test_pch(${T_NAME} ${T_LIBS})
    target_compile_definitions(${T_NAME} PRIVATE
        VPN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        VPN_BINARY_DIR="${CMAKE_BINARY_DIR}"
        VPN_BUNDLE_DIR="${VPN_BUNDLE_DIR}")
    if(VPN_TEST_LAUNCHER)
        add_test(NAME ${T_NAME} COMMAND ${VPN_TEST_LAUNCHER} ${T_NAME} ${T_WRAPPER} $<TARGET_FILE:${T_NAME}>)
    elseif(T_WRAPPER)
        add_test(NAME ${T_NAME} COMMAND ${T_WRAPPER} $<TARGET_FILE:${T_NAME}>)
    else()
        add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    if(VPN_SANITIZE)
        math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3") # sanitized programs run slower
    endif()
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
    if(T_ENVIRONMENT)
        set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
    endif()
    if(T_RESOURCE_LOCK)
        set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
    endif()
endfunction()

# vpn_add_script_test(NAME name COMMAND ... LABELS ... [TIMEOUT s] [RESOURCE_LOCK ...]
#                     [DEPENDS target ...])
# DEPENDS names the targets the script runs (scripts/test builds them for a
# selection of tests).
function(vpn_add_script_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "COMMAND;LABELS;RESOURCE_LOCK;DEPENDS" ${ARGN})
    vpn_test_runs(${T_NAME} ${T_DEPENDS})
    if(VPN_TEST_LAUNCHER)
        add_test(NAME ${T_NAME} COMMAND ${VPN_TEST_LAUNCHER} ${T_NAME} ${T_COMMAND})
    else()
        add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    if(VPN_SANITIZE)
        math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3") # sanitized programs run slower
    endif()
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
    if(T_RESOURCE_LOCK)
        set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
    endif()
endfunction()

# vpn_test_runs(test target ...): the targets a test needs built (none for a
# script of its own). scripts/test builds only these for a selection of tests
# (`scripts/test -L LABEL`); a test added otherwise is taken to need the target
# of its own name, or, without one, the whole build.
function(vpn_test_runs test)
    set_property(GLOBAL APPEND PROPERTY VPN_TESTS_WITH_TARGETS "${test}")
    set_property(GLOBAL PROPERTY "VPN_TEST_TARGETS_${test}" "${ARGN}")
endfunction()

# Precompiled Qt headers for the QtTest programs: one header for every set
# of libraries that tests link (the same libraries give the same flags, so the
# header is valid for each), built once and used by every test of the set.
# A header takes as long to build as several tests save with it: sets of fewer
# than VPN_TEST_PCH_MIN_USERS tests go without.
option(VPN_TEST_PCH "Precompiled Qt headers for the test programs" ON)
set(VPN_TEST_PCH_MIN_USERS 6)

function(_vpn_test_pch target)
    if(NOT VPN_TEST_PCH)
        return()
    endif()
    set(libs Qt5::Test ${ARGN})
    list(REMOVE_DUPLICATES libs)
    list(SORT libs)
    get_directory_property(options COMPILE_OPTIONS)
    get_directory_property(definitions COMPILE_DEFINITIONS)
    string(MD5 key "${libs}|${options}|${definitions}")
    string(SUBSTRING "${key}" 0 8 key)
    set(donor vpn_test_pch_${key})
    # Made here, where the libraries the tests link are all seen; built only
    # for the tests that use it.
    if(NOT TARGET ${donor})
        set(headers <QtTest>)
        foreach(module Network Widgets)
            foreach(lib ${libs})
                _vpn_links_qt(found ${lib} ${module})
                if(found)
                    list(APPEND headers <Qt${module}>)
                    break()
                endif()
            endforeach()
        endforeach()
        set(stub "${CMAKE_BINARY_DIR}/vpn-test-pch/stub.cpp")
        _vpn_write_if_changed("${stub}" "// the precompiled header of test programs\n")
        add_library(${donor} OBJECT EXCLUDE_FROM_ALL "${stub}")
        target_link_libraries(${donor} PRIVATE ${libs})
        target_compile_definitions(${donor} PRIVATE
            VPN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
            VPN_BINARY_DIR="${CMAKE_BINARY_DIR}"
            VPN_BUNDLE_DIR="${VPN_BUNDLE_DIR}")
        target_precompile_headers(${donor} PRIVATE ${headers})
        set_target_properties(${donor} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
        set_property(GLOBAL APPEND PROPERTY VPN_PCH_DONORS ${donor})
    endif()
    set_property(GLOBAL APPEND PROPERTY VPN_PCH_USERS_${donor} ${target})
    # AUTOMOC's own source holds little or nothing: reading the header costs more.
    set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp"
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

function(_vpn_use_test_pch)
    get_property(donors GLOBAL PROPERTY VPN_PCH_DONORS)
    foreach(donor ${donors})
        get_property(users GLOBAL PROPERTY VPN_PCH_USERS_${donor})
        list(LENGTH users count)
        if(count LESS VPN_TEST_PCH_MIN_USERS)
            continue()
        endif()
        foreach(user ${users})
            set_property(TARGET ${user} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM ${donor})
        endforeach()
    endforeach()
endfunction()

# Whether lib is, or links, Qt5::<module> (through the libraries of this
# project; libraries imported in another folder are not seen).
function(_vpn_links_qt out lib module)
    set(seen "")
    set(todo ${lib})
    while(todo)
        list(POP_FRONT todo item)
        if(item IN_LIST seen OR NOT TARGET "${item}")
            continue()
        endif()
        if(item STREQUAL "Qt5::${module}")
            set(${out} TRUE PARENT_SCOPE)
            return()
        endif()
        list(APPEND seen "${item}")
        get_target_property(imported ${item} IMPORTED)
        get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
        if(links)
            list(APPEND todo ${links})
        endif()
        if(NOT imported)
            get_target_property(links ${item} LINK_LIBRARIES)
            if(links)
                list(APPEND todo ${links})
            endif()
        endif()
    endwhile()
    set(${out} FALSE PARENT_SCOPE)
endfunction()

# Everything below needs every test of the project declared: it runs at the
# end of the top-level CMakeLists.txt.
cmake_language(DEFER CALL _vpn_finish_tests)

function(_vpn_finish_tests)
    # The product configuration declares no tests.
    if(NOT VPN_TEST_BUILD)
        return()
    endif()
    _vpn_use_test_pch()
    _vpn_share_test_sources()
    _vpn_write_test_targets()
endfunction()

function(_vpn_write_if_changed path text)
    if(EXISTS "${path}")
        file(READ "${path}" old)
        if(old STREQUAL text)
            return()
        endif()
    endif()
    file(WRITE "${path}" "${text}")
endfunction()

# Every directory below dir, dir included.
function(_vpn_directories out dir)
    set(result "${dir}")
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(subdir ${subdirs})
        _vpn_directories(below "${subdir}")
        list(APPEND result ${below})
    endforeach()
    set(${out} "${result}" PARENT_SCOPE)
endfunction()

# A source file that several test programs list (ScreenShots.cpp, the provider
# process, the fuzz input runner, ...) is compiled once for every set of
# programs that compile it the same way, as an object library they share.
# "The same way": the same include folders, definitions, options, libraries
# and precompiled header, and no flags of the file's own.
function(_vpn_share_test_sources)
    _vpn_directories(dirs "${CMAKE_SOURCE_DIR}/tests")
    _vpn_directories(bench_dirs "${CMAKE_SOURCE_DIR}/bench")
    set(paths "")
    foreach(dir ${dirs} ${bench_dirs})
        get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target ${targets})
            get_target_property(type ${target} TYPE)
            if(NOT type STREQUAL "EXECUTABLE")
                continue()
            endif()
            get_target_property(sources ${target} SOURCES)
            get_target_property(source_dir ${target} SOURCE_DIR)
            foreach(source ${sources})
                if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.cpp$")
                    continue()
                endif()
                get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
                set(own_flags "")
                foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS
                                 INCLUDE_DIRECTORIES OBJECT_DEPENDS SKIP_AUTOGEN SKIP_AUTOMOC
                                 SKIP_PRECOMPILE_HEADERS GENERATED)
                    get_source_file_property(value "${path}" DIRECTORY "${dir}" ${property})
                    if(value)
                        set(own_flags "${value}")
                    endif()
                endforeach()
                if(NOT own_flags STREQUAL "")
                    continue()
                endif()
                # Compiled the same way: the same key.
                set(how "")
                foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS
                                 COMPILE_FEATURES LINK_LIBRARIES PRECOMPILE_HEADERS
                                 PRECOMPILE_HEADERS_REUSE_FROM AUTOMOC AUTOUIC
                                 AUTOUIC_SEARCH_PATHS CXX_STANDARD POSITION_INDEPENDENT_CODE)
                    get_target_property(value ${target} ${property})
                    string(APPEND how "${property}=${value}\n")
                endforeach()
                string(MD5 key "${path}\n${how}")
                if(NOT DEFINED _users_${key})
                    set(_users_${key} "")
                    list(APPEND paths "${key}")
                    set(_path_${key} "${path}")
                    set(_example_${key} ${target})
                endif()
                list(APPEND _users_${key} ${target})
            endforeach()
        endforeach()
    endforeach()

    foreach(key ${paths})
        list(LENGTH _users_${key} count)
        if(count LESS 2)
            continue()
        endif()
        set(path "${_path_${key}}")
        set(example ${_example_${key}})
        get_filename_component(base "${path}" NAME_WE)
        get_filename_component(folder "${path}" DIRECTORY)
        string(SUBSTRING "${key}" 0 8 short)
        set(shared vpn_shared_${base}_${short})
        # Its header goes with it: moc runs for it once, in the shared library.
        set(headers "")
        foreach(ext .h .hpp)
            if(EXISTS "${folder}/${base}${ext}")
                list(APPEND headers "${folder}/${base}${ext}")
            endif()
        endforeach()
        add_library(${shared} OBJECT "${path}" ${headers})
        set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/${shared}_autogen/mocs_compilation.cpp"
            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS
                         COMPILE_FEATURES LINK_LIBRARIES PRECOMPILE_HEADERS
                         PRECOMPILE_HEADERS_REUSE_FROM AUTOMOC AUTOUIC AUTOUIC_SEARCH_PATHS
                         CXX_STANDARD POSITION_INDEPENDENT_CODE)
            get_target_property(value ${example} ${property})
            if(value)
                set_property(TARGET ${shared} PROPERTY ${property} "${value}")
            elseif(property MATCHES "^(INCLUDE_DIRECTORIES|COMPILE_DEFINITIONS|COMPILE_OPTIONS)$")
                # set from the folder's settings when the library was made
                set_property(TARGET ${shared} PROPERTY ${property} "")
            endif()
        endforeach()
        foreach(user ${_users_${key}})
            get_target_property(sources ${user} SOURCES)
            get_target_property(source_dir ${user} SOURCE_DIR)
            set(kept "")
            foreach(source ${sources})
                if(NOT source MATCHES "^\\$<")
                    get_filename_component(source_path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
                    if(source_path STREQUAL path OR source_path IN_LIST headers)
                        continue()
                    endif()
                endif()
                list(APPEND kept "${source}")
            endforeach()
            list(APPEND kept "$<TARGET_OBJECTS:${shared}>")
            set_property(TARGET ${user} PROPERTY SOURCES "${kept}")
        endforeach()
    endforeach()
endfunction()

# <build>/test-targets.txt: for every test, the targets it needs ("?": the
# whole build). scripts/test reads it.
function(_vpn_write_test_targets)
    _vpn_directories(dirs "${CMAKE_SOURCE_DIR}")
    get_property(registered GLOBAL PROPERTY VPN_TESTS_WITH_TARGETS)
    set(text "")
    foreach(dir ${dirs})
        get_property(tests DIRECTORY "${dir}" PROPERTY TESTS)
        foreach(test ${tests})
            if(test IN_LIST registered)
                get_property(targets GLOBAL PROPERTY "VPN_TEST_TARGETS_${test}")
            elseif(TARGET ${test})
                set(targets ${test})
            else()
                set(targets "?")
            endif()
            list(JOIN targets " " targets)
            string(APPEND text "${test} ${targets}\n")
        endforeach()
    endforeach()
    _vpn_write_if_changed("${CMAKE_BINARY_DIR}/test-targets.txt" "${text}")
endfunction()

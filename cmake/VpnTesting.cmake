# vpn_add_qt_test(NAME name SOURCES ... [LIBS ...] LABELS ... [TIMEOUT s]
#                 [ENVIRONMENT ...] [RESOURCE_LOCK ...] [WRAPPER command ...])
# Builds one QtTest executable and registers it with CTest under its area label.
# WRAPPER runs the test through a command (e.g. one that sets up a mount view).
# Tests that use a fixed port or a real openvpn take a RESOURCE_LOCK
# ("openvpn", "port-10011", "port-10014") so that parallel runs do not collide.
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

# vpn_add_script_test(NAME name COMMAND ... LABELS ... [TIMEOUT s] [RESOURCE_LOCK ...])
function(vpn_add_script_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "COMMAND;LABELS;RESOURCE_LOCK" ${ARGN})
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

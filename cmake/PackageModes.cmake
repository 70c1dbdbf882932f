# Run by cpack on the staged tree before the package is made: the modes of
# the package's files as Debian wants them, whatever umask the build ran with.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
if(NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "PackageModes: no staged tree at '${root}'")
endif()
foreach(command
        "find;${root};-type;d;-exec;chmod;0755;{};+"
        "find;${root};-type;f;-perm;/u+x;-exec;chmod;0755;{};+"
        "find;${root};-type;f;!;-perm;/u+x;-exec;chmod;0644;{};+"
        "find;${root}${CPACK_VPN_PACKAGE_SUDOERS_DIR};-type;f;-exec;chmod;0440;{};+")
    execute_process(COMMAND ${command} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "PackageModes: ${command} failed")
    endif()
endforeach()

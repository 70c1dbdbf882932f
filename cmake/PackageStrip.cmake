# Run by cpack on the staged tree before the package is made: the package's
# programs lose their symbol tables and debug information. Only the staged
# copies are stripped; the build folder's programs keep theirs, with the same
# build id, for reading a crash of the installed ones.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
if(NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "PackageStrip: no staged tree at '${root}'")
endif()
if(NOT CPACK_VPN_STRIP)
    message(FATAL_ERROR "PackageStrip: the build found no strip program")
endif()
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${root}/*")
foreach(file IN LISTS staged)
    if(IS_SYMLINK "${file}")
        continue()
    endif()
    file(READ "${file}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
        continue()
    endif()
    # As Debian strips its programs: no symbol table, no debug sections, no
    # compiler comment; the build id stays.
    execute_process(COMMAND "${CPACK_VPN_STRIP}" --strip-all --remove-section=.comment
                            --remove-section=.note -- "${file}"
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "PackageStrip: ${CPACK_VPN_STRIP} failed on '${file}'")
    endif()
endforeach()

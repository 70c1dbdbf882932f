# The product as a Debian package: `cmake --build build --target package`.
#
# The bundle is installed whole under /opt/calvenor; what else the package
# carries (desktop entry, icons, sudoers drop-in, the launcher's service rule)
# comes from install() rules next to the code that needs it (included before
# the subfolders, so they can use VPN_INSTALL_BUNDLE_DIR for paths that point
# into the installed bundle). Maintainer scripts and other package settings
# belong here, before include(CPack).
set(VPN_INSTALL_DIR "opt/calvenor")
set(VPN_INSTALL_BUNDLE_DIR "/${VPN_INSTALL_DIR}/${VPN_APP_NAME}.app")

# The tests package the tree they have just built: there cpack's install step
# skips the check of the whole build (over a minute with make).
if(VPN_TEST_BUILD)
    set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
endif()

install(DIRECTORY "${VPN_BUNDLE_DIR}" DESTINATION "${VPN_INSTALL_DIR}" USE_SOURCE_PERMISSIONS)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "calvenor-vpn")
set(CPACK_PACKAGE_VENDOR "Calvenor")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "VPN by Calvenor: the VPN client and its backend service")
set(CPACK_PACKAGE_CONTACT "Calvenor <support@calvenor.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "VPN by Calvenor: the VPN client and its backend service\n A menu-bar VPN client that connects through OpenVPN to the servers of the\n chosen country, with its privileged backend service.")
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt5core5a (>= 5.15), libqt5network5 (>= 5.15), libqt5gui5 (>= 5.15), libqt5widgets5 (>= 5.15), libqt5svg5 (>= 5.15), libsecret-1-0, libplist3, libicu72, libssl3, openvpn (>= 2.6), sudo")
# The bundle's own programs stay as built; no dpkg-shlibdeps run is needed
# with the dependencies above.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)

include(CPack)

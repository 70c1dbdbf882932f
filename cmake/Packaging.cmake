# The product as a Debian package: `scripts/package` builds the product
# configuration into build-package/ and makes calvenor-vpn_<version>_<arch>.deb
# there (`cmake --build build-package --target package`).
#
# The bundle is installed whole under /opt/calvenor; what else the package
# carries (desktop entry, icons, the sudoers drop-ins its postinst puts in
# place) comes from install() rules next to the code that needs it (included
# before the subfolders, so they can use VPN_INSTALL_BUNDLE_DIR and
# VPN_PACKAGE_SUDOERS_DIR). Maintainer scripts and the other package settings
# are here.
set(VPN_INSTALL_DIR "opt/calvenor")
set(VPN_INSTALL_BUNDLE_DIR "/${VPN_INSTALL_DIR}/${VPN_APP_NAME}.app")
set(VPN_PACKAGE_NAME "calvenor-vpn")
# The drop-ins as the package ships them; postinst checks each with visudo
# before it goes into /etc/sudoers.d.
set(VPN_PACKAGE_SUDOERS_DIR "/usr/share/${VPN_PACKAGE_NAME}/sudoers.d")

# The test build carries stand-ins and test switches: it is never packaged
# nor installed (before anything of it is copied).
if(VPN_TEST_BUILD)
    install(CODE "message(FATAL_ERROR \"This is the test build (VPN_TEST_BUILD=ON): it is \
never packaged or installed. scripts/package builds the product's package.\")")
    set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
endif()

install(DIRECTORY "${VPN_BUNDLE_DIR}" DESTINATION "/${VPN_INSTALL_DIR}" USE_SOURCE_PERMISSIONS)
# Who holds the rights to what the package carries: ours, and the font, flags
# and world map the bundle takes from their packages.
install(FILES "${CMAKE_SOURCE_DIR}/packaging/debian/copyright"
        DESTINATION "share/doc/${VPN_PACKAGE_NAME}")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "${VPN_PACKAGE_NAME}")
set(CPACK_PACKAGE_VENDOR "Calvenor")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "VPN by Calvenor: the VPN client and its backend service")
set(CPACK_PACKAGE_CONTACT "Calvenor <support@calvenor.example>")
# Relative install destinations (the desktop entry and the icon)
# land under /usr; the bundle's and the drop-ins' are absolute.
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "VPN by Calvenor: the VPN client and its backend service\n A menu-bar VPN client that connects through OpenVPN to the servers of the\n chosen country, with its privileged backend service.")
# The libraries the programs load come from dpkg-shlibdeps; these are what
# they run: openvpn and sudo, and addgroup in postinst.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "openvpn (>= 2.6), sudo, adduser")

# Maintainer scripts: the group and the sudoers drop-ins.
file(GLOB vpn_sudoers_dropins RELATIVE "${CMAKE_SOURCE_DIR}/packaging/sudoers.d"
     "${CMAKE_SOURCE_DIR}/packaging/sudoers.d/calvenor*")
list(SORT vpn_sudoers_dropins)
list(JOIN vpn_sudoers_dropins " " VPN_SUDOERS_DROPINS)
foreach(script postinst postrm)
    configure_file("${CMAKE_SOURCE_DIR}/packaging/debian/${script}.in"
                   "${CMAKE_BINARY_DIR}/package-scripts/${script}" @ONLY)
    list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_BINARY_DIR}/package-scripts/${script}")
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

# The package's programs stripped (the build folder's keep their debug
# information); then file modes as Debian wants them whatever the builder's
# umask: folders and programs 0755, other files 0644, the shipped drop-ins 0440.
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/cmake/PackageStrip.cmake"
                            "${CMAKE_SOURCE_DIR}/cmake/PackageModes.cmake")
set(CPACK_VPN_STRIP "${CMAKE_STRIP}")
set(CPACK_VPN_PACKAGE_SUDOERS_DIR "${VPN_PACKAGE_SUDOERS_DIR}")

include(CPack)

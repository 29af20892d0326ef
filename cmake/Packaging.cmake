# Installing like a Linux application: the program, its desktop entry, icons, AppStream metainfo,
# man page and Debian documentation, and the Debian package CPack builds from them.
#
# The files that carry the application identifier are named at build time: the identifier comes
# from the program's own configuration (tools/identity), so nothing here repeats its rule.
include(GNUInstallDirs)

# The release these files describe; change it together with project(VERSION).
set(QV_RELEASE_DATE "2026-12-17")
set(QV_PACKAGE_MAINTAINER "Quorvane desktop team <desktop@quorvane.ua>")

add_subdirectory(tools/identity)

set(QV_EXECUTABLE quorvane)
set(QV_LINK_SCHEME quorvane)
# GTK names the window class after the program's name with its first letter in upper case.
string(SUBSTRING "${QV_EXECUTABLE}" 0 1 first_letter)
string(SUBSTRING "${QV_EXECUTABLE}" 1 -1 rest)
string(TOUPPER "${first_letter}" first_letter)
set(QV_WINDOW_CLASS "${first_letter}${rest}")

set(QV_DESKTOP_FILES_DIR "${CMAKE_BINARY_DIR}/desktop-files")
set(stamp "${CMAKE_BINARY_DIR}/desktop-files.stamp")
set(templates
    ${CMAKE_SOURCE_DIR}/packaging/desktop-entry.in ${CMAKE_SOURCE_DIR}/packaging/metainfo.xml.in
    ${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_SOURCE_DIR}/packaging/quorvane.1.in
    ${CMAKE_SOURCE_DIR}/packaging/copyright.in)
set(icons ${CMAKE_SOURCE_DIR}/icons/32x32.png ${CMAKE_SOURCE_DIR}/icons/128x128.png
          ${CMAKE_SOURCE_DIR}/icons/128x128@2x.png ${CMAKE_SOURCE_DIR}/icons/mark.svg)
add_custom_command(
  OUTPUT "${stamp}"
  COMMAND
    ${CMAKE_COMMAND} "-DIDENTITY_TOOL=$<TARGET_FILE:qv-identity>" "-DSOURCE_DIR=${CMAKE_SOURCE_DIR}"
    "-DOUTPUT_DIR=${QV_DESKTOP_FILES_DIR}" "-DPROJECT_VERSION=${PROJECT_VERSION}"
    "-DQV_RELEASE_DATE=${QV_RELEASE_DATE}" "-DQV_PACKAGE_MAINTAINER=${QV_PACKAGE_MAINTAINER}"
    "-DQV_EXECUTABLE=${QV_EXECUTABLE}" "-DQV_LINK_SCHEME=${QV_LINK_SCHEME}"
    "-DQV_WINDOW_CLASS=${QV_WINDOW_CLASS}" -P
    ${CMAKE_SOURCE_DIR}/cmake/StageDesktopFiles.cmake
  COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
  DEPENDS qv-identity ${templates} ${icons} ${CMAKE_SOURCE_DIR}/cmake/StageDesktopFiles.cmake
  COMMENT "Staging the desktop entry, metainfo, icons and documentation"
  VERBATIM)
add_custom_target(qv_desktop_files ALL DEPENDS "${stamp}")

install(TARGETS quorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The staged tree is laid out as share/ is; its file names are known only after the build.
install(DIRECTORY "${QV_DESKTOP_FILES_DIR}/" DESTINATION ${CMAKE_INSTALL_DATADIR})

# Where AppArmor lets only programs with a profile make user namespaces (Ubuntu 24.04 and later),
# the engine's sandbox needs a profile for the program. It is installed when asked (the package
# asks); either way `cmake --install --component apparmor` installs it alone.
option(QV_INSTALL_APPARMOR "Install the AppArmor profile that lets the web sandbox start" OFF)
set(QV_APPARMOR_DIR "${CMAKE_INSTALL_DATADIR}/${QV_EXECUTABLE}/apparmor")
set(QV_APPARMOR_TARGET "/etc/apparmor.d/${QV_EXECUTABLE}")
if(NOT QV_INSTALL_APPARMOR)
  set(apparmor_only_when_asked EXCLUDE_FROM_ALL)
endif()
install(
  CODE "set(SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
        set(QV_EXECUTABLE \"${QV_EXECUTABLE}\")
        set(QV_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
        set(QV_APPARMOR_DIR \"${QV_APPARMOR_DIR}\")
        set(QV_APPARMOR_TARGET \"${QV_APPARMOR_TARGET}\")
        include(\"${CMAKE_SOURCE_DIR}/cmake/InstallAppArmorProfile.cmake\")"
  COMPONENT apparmor ${apparmor_only_when_asked})

set(CPACK_PACKAGE_NAME ${QV_EXECUTABLE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvane")
set(CPACK_PACKAGE_CONTACT "${QV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop program for the Quorvane tender-monitoring cabinet")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QV_SERVICE_BASE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program turns on the engine's sandbox for web pages, which cannot start without the first
# two, and checks the spelling of text fields in Ukrainian and English.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bubblewrap, xdg-dbus-proxy, hunspell-uk, hunspell-en-us")
# The package installs under /usr, whatever prefix the build was configured with.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The package carries the profile in its share folder; its maintainer scripts put it where AppArmor
# reads it and load it, only where the machine's parser reads it (see apparmor-placement.sh).
if(QV_INSTALL_APPARMOR)
  set(QV_APPARMOR_SOURCE "${CPACK_PACKAGING_INSTALL_PREFIX}/${QV_APPARMOR_DIR}/${QV_EXECUTABLE}")
  set(placement "${CMAKE_SOURCE_DIR}/packaging/apparmor-placement.sh")
  file(READ "${placement}" QV_APPARMOR_PLACEMENT)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${placement}")
  set(maintainer_scripts "${CMAKE_BINARY_DIR}/maintainer-scripts")
  foreach(script postinst prerm postrm)
    configure_file("${CMAKE_SOURCE_DIR}/packaging/${script}.in" "${maintainer_scripts}/${script}"
                   @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                   GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      "${maintainer_scripts}/postinst;${maintainer_scripts}/prerm;${maintainer_scripts}/postrm;${CMAKE_SOURCE_DIR}/packaging/triggers")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
# CPack puts the summary above this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Shows the web cabinet of the Quorvane tender-monitoring service in one
window. It keeps running in the notification area after the window closes
and can start hidden at log-in, turns the cabinet's notifications about
new tenders into desktop notifications, saves downloads into the
Downloads folder and opens quorvane: links on the right cabinet page.
.
The user interface is in Ukrainian.")
include(CPack)

# Run at install time (install(CODE) includes it): writes the program's AppArmor profile, attached
# to the program where this install puts it, into the program's share folder. An install onto this
# machine itself (no DESTDIR) also puts it where AppArmor reads it, if this machine's parser reads
# it; a package does that in its maintainer scripts instead.
foreach(required SOURCE_DIR QV_EXECUTABLE QV_BINDIR QV_APPARMOR_DIR QV_APPARMOR_TARGET)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "InstallAppArmorProfile: ${required} is not set")
  endif()
endforeach()

cmake_path(ABSOLUTE_PATH QV_BINDIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE
           OUTPUT_VARIABLE bindir)
cmake_path(ABSOLUTE_PATH QV_APPARMOR_DIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE
           OUTPUT_VARIABLE profile_dir)
set(QV_PROGRAM_PATH "${bindir}/${QV_EXECUTABLE}")
set(profile "${profile_dir}/${QV_EXECUTABLE}")
message(STATUS "Installing: $ENV{DESTDIR}${profile}")
configure_file("${SOURCE_DIR}/packaging/apparmor-profile.in" "$ENV{DESTDIR}${profile}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "$ENV{DESTDIR}${profile}")

if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
execute_process(
  COMMAND sh -c ". \"$0\" && qv_place_apparmor_profile \"$1\" \"$2\""
          "${SOURCE_DIR}/packaging/apparmor-placement.sh" "${profile}" "${QV_APPARMOR_TARGET}"
  RESULT_VARIABLE placed)
if(NOT placed EQUAL 0)
  message(FATAL_ERROR "Putting the AppArmor profile into ${QV_APPARMOR_TARGET} failed")
elseif(EXISTS "${QV_APPARMOR_TARGET}")
  message(STATUS "Installing: ${QV_APPARMOR_TARGET}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${QV_APPARMOR_TARGET}")
else()
  message(STATUS "Left out: ${QV_APPARMOR_TARGET}: no apparmor_parser here reads the profile")
endif()

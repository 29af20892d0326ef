# Run at build time (cmake -P): lays out under OUTPUT_DIR, as share/ is laid out, every file the
# package installs besides the program, named after the application identifier of this build.
foreach(required IDENTITY_TOOL SOURCE_DIR OUTPUT_DIR PROJECT_VERSION QV_RELEASE_DATE)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "StageDesktopFiles: ${required} is not set")
  endif()
endforeach()

# The program's own identity: QV_APP_ID, QV_DISPLAY_NAME, QV_DESCRIPTION, QV_SERVICE_BASE_URL.
execute_process(COMMAND "${IDENTITY_TOOL}" OUTPUT_VARIABLE identity COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" identity_lines "${identity}")
foreach(line IN LISTS identity_lines)
  if(line MATCHES "^([a-z_]+)=(.*)$")
    string(TOUPPER "QV_${CMAKE_MATCH_1}" name)
    set(${name} "${CMAKE_MATCH_2}")
  endif()
endforeach()
if(NOT QV_APP_ID)
  message(FATAL_ERROR "StageDesktopFiles: the identity tool printed no application identifier")
endif()
# Debian changelogs carry RFC 2822 dates.
execute_process(COMMAND date -u -R -d "${QV_RELEASE_DATE}" OUTPUT_VARIABLE QV_RELEASE_DATE_RFC2822
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# A fresh tree each time, so a changed identifier leaves no files under the old name.
file(REMOVE_RECURSE "${OUTPUT_DIR}")
set(packaging "${SOURCE_DIR}/packaging")
set(doc "${OUTPUT_DIR}/doc/${QV_EXECUTABLE}")
configure_file("${packaging}/desktop-entry.in" "${OUTPUT_DIR}/applications/${QV_APP_ID}.desktop" @ONLY)
configure_file("${packaging}/metainfo.xml.in" "${OUTPUT_DIR}/metainfo/${QV_APP_ID}.metainfo.xml" @ONLY)
configure_file("${packaging}/copyright.in" "${doc}/copyright" @ONLY)
configure_file("${packaging}/changelog.in" "${doc}/changelog" @ONLY)
configure_file("${packaging}/quorvane.1.in" "${OUTPUT_DIR}/man/man1/${QV_EXECUTABLE}.1" @ONLY)
# -n leaves out the name and time stamp, so the same sources give the same package.
execute_process(COMMAND gzip -9nf "${doc}/changelog" "${OUTPUT_DIR}/man/man1/${QV_EXECUTABLE}.1"
                COMMAND_ERROR_IS_FATAL ANY)

# Every size drawn from the mark, and the mark itself.
set(hicolor "${OUTPUT_DIR}/icons/hicolor")
foreach(icon "32x32.png=32x32" "128x128.png=128x128" "128x128@2x.png=128x128@2")
  string(REPLACE "=" ";" parts "${icon}")
  list(GET parts 0 source)
  list(GET parts 1 size_dir)
  configure_file("${SOURCE_DIR}/icons/${source}" "${hicolor}/${size_dir}/apps/${QV_APP_ID}.png" COPYONLY)
endforeach()
configure_file("${SOURCE_DIR}/icons/mark.svg" "${hicolor}/scalable/apps/${QV_APP_ID}.svg" COPYONLY)

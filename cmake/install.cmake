# What `cmake --install build --prefix P` puts under P, and so what the Debian
# packages hold (debian/*.install divides it): the two programs, the window's
# desktop entry, the MIME type of KISS recordings, the icons, the AppStream
# metainfo, the manual pages, the recorder's user service, README, licence and
# an example conf.ini. Nothing is written into the build tree but CMake's own
# install_manifest.txt.

set(qz7rv_name qz7rv-decoder)
set(qz7rv_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/qz7rv)
set(qz7rv_data ${PROJECT_SOURCE_DIR}/data)

install(TARGETS qz7rv qz7rv-decoder RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${qz7rv_data}/${qz7rv_name}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${qz7rv_data}/${qz7rv_name}.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

# The drawing the window uses, and PNGs rendered from it (target icon_pngs).
install(FILES ${qz7rv_data}/icons/${qz7rv_name}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 48 256)
  install(FILES ${qz7rv_data}/icons/${qz7rv_name}-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${qz7rv_name}.png)
endforeach()

# The manual pages, compressed as Debian installs manual pages.
set(qz7rv_man_pages "")
foreach(page qz7rv qz7rv-decoder)
  set(page_gz ${CMAKE_CURRENT_BINARY_DIR}/${page}.1.gz)
  add_custom_command(OUTPUT ${page_gz}
    COMMAND ${CMAKE_COMMAND} -E copy ${qz7rv_data}/${page}.1 ${CMAKE_CURRENT_BINARY_DIR}/${page}.1
    COMMAND gzip -9nf ${CMAKE_CURRENT_BINARY_DIR}/${page}.1
    DEPENDS ${qz7rv_data}/${page}.1
    COMMENT "Compressing the manual page ${page}.1"
    VERBATIM)
  list(APPEND qz7rv_man_pages ${page_gz})
endforeach()
add_custom_target(manual_page ALL DEPENDS ${qz7rv_man_pages})
install(FILES ${qz7rv_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The recorder's user service starts the installed program by its full path,
# known only when installing (--prefix may change it), so the unit is written
# straight into its place then, never into the build tree. systemd --user
# reads /usr/lib/systemd/user, and share/systemd/user below any other prefix
# it searches ($XDG_DATA_HOME, i.e. ~/.local/share, and $XDG_DATA_DIRS such as
# /usr/local/share).
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(qz7rv_unit_dir lib/systemd/user)
  else()
    set(qz7rv_unit_dir share/systemd/user)
  endif()
  set(QZ7RV_INSTALLED_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/qz7rv\")
  set(qz7rv_unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${qz7rv_unit_dir}/qz7rv-recorder.service\")
  message(STATUS \"Installing: \${qz7rv_unit}\")
  configure_file(\"${qz7rv_data}/qz7rv-recorder.service.in\" \"\${qz7rv_unit}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${qz7rv_unit}\")
")

# README and the licence; an annotated conf.ini to start from.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${qz7rv_docdir})
install(FILES ${qz7rv_data}/conf.ini DESTINATION ${qz7rv_docdir}/examples)

# The description software centres show (AppStream), its release the newest
# entry of debian/changelog: the version and the day of its trailer line
# (" -- NAME <ADDRESS>  Sun, 13 Dec 2026 06:36:22 +0000").
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog qz7rv_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT qz7rv_trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "debian/changelog: no date in its first trailer line '${qz7rv_trailer}'")
endif()
set(qz7rv_day ${CMAKE_MATCH_1})
set(qz7rv_year ${CMAKE_MATCH_3})
set(qz7rv_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND qz7rv_months ${CMAKE_MATCH_2} qz7rv_month)
math(EXPR qz7rv_month "${qz7rv_month} + 1")
if(qz7rv_month LESS 10)
  string(PREPEND qz7rv_month 0)
endif()
if(qz7rv_day LESS 10)
  string(PREPEND qz7rv_day 0)
endif()
set(QZ7RV_RELEASE_DATE ${qz7rv_year}-${qz7rv_month}-${qz7rv_day})
configure_file(${qz7rv_data}/${qz7rv_name}.metainfo.xml.in ${CMAKE_CURRENT_BINARY_DIR}/${qz7rv_name}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${qz7rv_name}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Renders the installed PNGs anew from the drawing (not part of a normal build).
add_executable(render_icon_pngs EXCLUDE_FROM_ALL ${qz7rv_data}/icons/render_pngs.cpp)
target_link_libraries(render_icon_pngs PRIVATE ui)
add_custom_target(icon_pngs COMMAND render_icon_pngs ${qz7rv_data}/icons VERBATIM)

# Last of all CMake writes the list of installed files, install_manifest.txt,
# into the build tree. A user who may read a build tree but not write it (a
# build of another user's, a read-only checkout) installs all the same: then
# the list is left out with a note, and the install ends here successfully.
# Nothing but the list follows this point (every install rule is above).
install(CODE "
  if(CMAKE_INSTALL_COMPONENT)
    set(qz7rv_manifest \"${PROJECT_BINARY_DIR}/install_manifest_\${CMAKE_INSTALL_COMPONENT}.txt\")
  else()
    set(qz7rv_manifest \"${PROJECT_BINARY_DIR}/install_manifest.txt\")
  endif()
  if(EXISTS \"\${qz7rv_manifest}\")
    set(qz7rv_writable_test -w \"\${qz7rv_manifest}\")
  else()
    set(qz7rv_writable_test -w \"${PROJECT_BINARY_DIR}\")
  endif()
  execute_process(COMMAND test \${qz7rv_writable_test} RESULT_VARIABLE qz7rv_not_writable)
  if(qz7rv_not_writable)
    message(STATUS \"Not written: \${qz7rv_manifest} (the build tree is not writable)\")
    return()
  endif()
")

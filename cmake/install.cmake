# What `cmake --install build --prefix P` puts under P, and so what the Debian
# package holds: the two programs, the window's desktop entry, the MIME type of KISS
# recordings, the icon, the manual page, the recorder's user service, README
# and licence.

set(qz7rv_name qz7rv-decoder)
set(qz7rv_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${qz7rv_name})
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
# which is known only when installing (--prefix may change it).
set(qz7rv_service ${CMAKE_CURRENT_BINARY_DIR}/qz7rv-recorder.service)
install(CODE "
  set(QZ7RV_INSTALLED_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/qz7rv\")
  configure_file(\"${qz7rv_data}/qz7rv-recorder.service.in\" \"${qz7rv_service}\" @ONLY)
")
install(FILES ${qz7rv_service} DESTINATION lib/systemd/user)

# README, the licence, and the Debian copyright file with the licence in it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE qz7rv_license)
string(REGEX REPLACE "\n+$" "" qz7rv_license "${qz7rv_license}")
string(REPLACE "\n" "\n " qz7rv_license " ${qz7rv_license}")
# An empty line of the licence is a line holding " ." in a copyright file.
string(REGEX REPLACE "\n [ \t]*\n" "\n .\n" qz7rv_license "${qz7rv_license}")
string(REGEX REPLACE "\n [ \t]*\n" "\n .\n" qz7rv_license "${qz7rv_license}")
configure_file(${qz7rv_data}/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/copyright @ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_BINARY_DIR}/copyright
        DESTINATION ${qz7rv_docdir})

# Renders the installed PNGs anew from the drawing (not part of a normal build).
add_executable(render_icon_pngs EXCLUDE_FROM_ALL ${qz7rv_data}/icons/render_pngs.cpp)
target_link_libraries(render_icon_pngs PRIVATE ui)
add_custom_target(icon_pngs COMMAND render_icon_pngs ${qz7rv_data}/icons VERBATIM)

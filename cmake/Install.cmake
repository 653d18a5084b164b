# `cmake --install` and the Debian packages (cmake/Package.cmake) share these rules, in two
# components:
# - "program": the window program in its own folder with its "translations" beside it (where it
#   looks for them) and a link in bin, a desktop entry, AppStream metadata, the icon in the sizes
#   desktops look for, the manual page;
# - "sim": the simulated crate server and its control tool as vkmd-sim and vkmd-sim-ctl (never
#   the names of a vendor's crate server; the build tree keeps vkmd and vkmd-ctl), their manual
#   pages and notes, a systemd service with its configuration.
set(program_dir ${PULSAR_INSTALL_PROGRAM_DIR})
set(datadir ${CMAKE_INSTALL_DATAROOTDIR})
set(generated ${PROJECT_BINARY_DIR}/install)

set(PULSAR_HOMEPAGE "https://velmar.ru/vkm58pulsar" CACHE STRING
    "The program's home page, named by the packages and the AppStream metadata (which expects the screenshot at HOMEPAGE/screenshot.png)")
set(PULSAR_PACKAGE_MAINTAINER "Velmar <info@velmar.ru>" CACHE STRING
    "Maintainer of the Debian packages, as \"Name <address>\"")

# Files made from sources at build time: compressed manual pages and changelog (gzip -n, so that
# packages built twice are the same), the configuration the service starts with (the server's
# own built-in one, so that both always agree).
configure_file(${PROJECT_SOURCE_DIR}/resources/desktop/ru.velmar.VKM58Pulsar.metainfo.xml.in
               ${generated}/ru.velmar.VKM58Pulsar.metainfo.xml @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${generated}/changelog @ONLY)

set(man_pages vkm58pulsar.1 vkm58play.1 vkmd-sim.1 vkmd-sim-ctl.1)
set(install_files)
foreach(source ${man_pages} changelog)
    if(source STREQUAL "changelog")
        set(input ${generated}/changelog)
    else()
        set(input ${PROJECT_SOURCE_DIR}/docs/man/${source})
    endif()
    add_custom_command(OUTPUT ${generated}/${source}.gz
        COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${generated}/${source}.gz
                -P ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake
        DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake VERBATIM)
    list(APPEND install_files ${generated}/${source}.gz)
endforeach()

add_custom_command(OUTPUT ${generated}/crates.ini
    COMMAND ${CMAKE_COMMAND} -DVKMD=$<TARGET_FILE:vkmd> -DOUTPUT=${generated}/crates.ini
            -P ${PROJECT_SOURCE_DIR}/cmake/SimConfig.cmake
    DEPENDS vkmd ${PROJECT_SOURCE_DIR}/cmake/SimConfig.cmake VERBATIM)
list(APPEND install_files ${generated}/crates.ini)
add_custom_target(pulsar_install_files ALL DEPENDS ${install_files})

# --- program ---
# The window and the command-line player share the folder and its translations.
install(TARGETS vkm58pulsar vkm58play RUNTIME DESTINATION ${program_dir} COMPONENT program)

# Relative links, so the installed tree can be moved (DESTDIR, packaging).
foreach(program vkm58pulsar vkm58play)
    file(RELATIVE_PATH link_target ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
         ${CMAKE_INSTALL_PREFIX}/${program_dir}/${program})
    install(CODE "
        set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        file(MAKE_DIRECTORY \"\${bindir}\")
        file(CREATE_LINK \"${link_target}\" \"\${bindir}/${program}\" SYMBOLIC)
        message(STATUS \"Installing: \${bindir}/${program} -> ${link_target}\")
    " COMPONENT program)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/vkm58pulsar.desktop
        DESTINATION ${datadir}/applications COMPONENT program)
install(FILES ${generated}/ru.velmar.VKM58Pulsar.metainfo.xml
        DESTINATION ${datadir}/metainfo COMPONENT program)
foreach(size ${PULSAR_ICON_SIZES})
    install(FILES ${PULSAR_ICONS_DIR}/${size}/vkm58pulsar.png
            DESTINATION ${datadir}/icons/hicolor/${size}x${size}/apps COMPONENT program)
endforeach()
install(FILES ${generated}/vkm58pulsar.1.gz ${generated}/vkm58play.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/docs/test-stand.md
        DESTINATION ${datadir}/doc/vkm58pulsar COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${generated}/changelog.gz
        DESTINATION ${datadir}/doc/vkm58pulsar COMPONENT program)

# --- sim ---
install(PROGRAMS $<TARGET_FILE:vkmd> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME vkmd-sim
        COMPONENT sim)
install(PROGRAMS $<TARGET_FILE:vkmd-ctl> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME vkmd-sim-ctl
        COMPONENT sim)
install(FILES ${generated}/vkmd-sim.1.gz ${generated}/vkmd-sim-ctl.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT sim)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${generated}/changelog.gz
              ${PROJECT_SOURCE_DIR}/docs/vkmd.md ${PROJECT_SOURCE_DIR}/docs/vkmd-protocol.md
              ${PROJECT_SOURCE_DIR}/docs/vkm58-sim.md ${PROJECT_SOURCE_DIR}/docs/vkm58-words.md
        DESTINATION ${datadir}/doc/vkmd-sim COMPONENT sim)

# The service and its configuration: their folders and the paths inside the unit depend on the
# prefix the install runs with (cpack installs with /usr whatever the build tree was configured
# with), so they are chosen then.
set(systemd_unit_dir /lib/systemd/system)
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
    pkg_get_variable(pc_unit_dir systemd systemdsystemunitdir)
    if(pc_unit_dir)
        set(systemd_unit_dir ${pc_unit_dir})
    endif()
endif()
install(CODE "
    set(PULSAR_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(PULSAR_SYSTEMD_UNIT_DIR \"${systemd_unit_dir}\")
    set(PULSAR_SIM_SOURCES \"${PROJECT_SOURCE_DIR}/packaging/debian\")
    set(PULSAR_SIM_CONFIG \"${generated}/crates.ini\")
" COMPONENT sim)
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/InstallSimService.cmake COMPONENT sim)

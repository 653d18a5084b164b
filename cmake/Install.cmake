# `cmake --install`: the program in its own folder with its "translations" beside it (where it
# looks for them) and a link in bin; the crate server and its control tool in bin; a desktop entry
# and the icon where Linux desktops look for them.
set(program_dir ${PULSAR_INSTALL_PROGRAM_DIR})

install(TARGETS vkm58pulsar RUNTIME DESTINATION ${program_dir})
install(TARGETS vkmd vkmd-ctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# A relative link, so the installed tree can be moved (DESTDIR, packaging).
file(RELATIVE_PATH link_target ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${program_dir}/vkm58pulsar)
install(CODE "
    set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bindir}\")
    file(CREATE_LINK \"${link_target}\" \"\${bindir}/vkm58pulsar\" SYMBOLIC)
    message(STATUS \"Installing: \${bindir}/vkm58pulsar -> ${link_target}\")
")

install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/vkm58pulsar.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/vkm58.png
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/128x128/apps
        RENAME vkm58pulsar.png)

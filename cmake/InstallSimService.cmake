# Installs the simulated crate server's systemd unit and its configuration (run by `cmake
# --install` and cpack, see cmake/Install.cmake). For the prefix /usr (the packages) they go to
# /etc and to systemd's unit folder, for any other prefix beneath it; the unit names the paths
# they are installed at.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(SYSCONFDIR /etc)
    set(unit_dir ${PULSAR_SYSTEMD_UNIT_DIR})
else()
    set(SYSCONFDIR ${CMAKE_INSTALL_PREFIX}/etc)
    set(unit_dir ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
endif()
set(BINDIR ${CMAKE_INSTALL_PREFIX}/${PULSAR_BINDIR})

# file(INSTALL) puts DESTDIR before absolute destinations itself.
get_filename_component(generated ${PULSAR_SIM_CONFIG} DIRECTORY)
configure_file(${PULSAR_SIM_SOURCES}/vkmd-sim.service.in ${generated}/vkmd-sim.service @ONLY)
configure_file(${PULSAR_SIM_SOURCES}/vkmd-sim.default ${generated}/default/vkmd-sim COPYONLY)

file(INSTALL DESTINATION "${unit_dir}" TYPE FILE FILES ${generated}/vkmd-sim.service)
file(INSTALL DESTINATION "${SYSCONFDIR}/vkmd-sim" TYPE FILE FILES ${PULSAR_SIM_CONFIG})
file(INSTALL DESTINATION "${SYSCONFDIR}/default" TYPE FILE
     FILES ${generated}/default/vkmd-sim)

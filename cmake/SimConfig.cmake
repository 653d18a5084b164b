# cmake -DVKMD=BINARY -DOUTPUT=FILE -P SimConfig.cmake: writes the configuration the simulated
# crate server's service starts with: the server's built-in one under a header for the reader of
# /etc/vkmd-sim/crates.ini.
execute_process(COMMAND ${VKMD} --print-default-config OUTPUT_VARIABLE config
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${VKMD} --print-default-config failed: ${result}")
endif()
file(WRITE ${OUTPUT} "\
# Crates and modules of the simulated crate server vkmd-sim, read by its service
# (systemctl restart vkmd-sim after a change). The listening address and further options are in
# /etc/default/vkmd-sim. Sections and keys: vkmd-sim(1), /usr/share/doc/vkmd-sim/vkmd.md and,
# for the simulated VKM58, /usr/share/doc/vkmd-sim/vkm58-sim.md.
#
${config}")

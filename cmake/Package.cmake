# Debian packages of the install components (cmake/Install.cmake), made by `cpack -G DEB` in a
# build tree or by scripts/package.sh: vkm58pulsar (the program) and vkmd-sim (the simulated crate
# server), each with a -dbgsym package holding the debug symbols that are stripped from its
# binaries. They install under /usr whatever prefix the build tree was configured with.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vkm58pulsar)
set(CPACK_PACKAGE_VENDOR Velmar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PULSAR_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL ${PULSAR_HOMEPAGE})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL program sim)
set(CPACK_DEB_COMPONENT_INSTALL ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE vkm58pulsar)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies from dpkg-shlibdeps: Debian's own Qt and C++ runtime packages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debug symbols into <package>-dbgsym (.ddeb), the binaries stripped; cpack must therefore not
# strip them first.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME vkm58pulsar)
# Qt's own Russian catalogues (dialog buttons and the like) come from Debian's package.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS qttranslations5-l10n)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SUGGESTS vkmd-sim)
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "test-signal generator for the VKM58 DAC module
VKM58Pulsar drives a VKM58, an eight-channel DAC output module with digital
outputs and two digital inputs in a slot of a VKM crate, reached through a
crate server on this computer or on the network. Each channel plays a sine,
a pulse train, a constant level or a hardware sine generator of the module,
as a cycle held in the module or a stream from the computer. The window is
in Russian.")

set(CPACK_DEBIAN_SIM_PACKAGE_NAME vkmd-sim)
# deb-systemd-helper and deb-systemd-invoke of the maintainer scripts.
set(CPACK_DEBIAN_SIM_PACKAGE_DEPENDS "init-system-helpers (>= 1.52)")
set(CPACK_DEBIAN_SIM_DESCRIPTION "simulated crate server for VKM crates and VKM58 modules
vkmd-sim is a crate server that simulates VKM crates and their modules in
real time, so that VKM58Pulsar and other clients of the crate API can be
used and tested without hardware; it records what the simulated modules
play on request. vkmd-sim-ctl shows its state and acts on the simulated
digital inputs. The package runs it as a systemd service listening on the
loopback address.")
# Maintainer scripts (named as dpkg wants them) and the configuration files an upgrade must not
# overwrite once the administrator has changed them.
set(sim_conffiles ${PROJECT_BINARY_DIR}/install/vkmd-sim/conffiles)
file(WRITE ${sim_conffiles} "/etc/default/vkmd-sim\n/etc/vkmd-sim/crates.ini\n")
set(CPACK_DEBIAN_SIM_PACKAGE_CONTROL_EXTRA
    ${sim_conffiles}
    ${PROJECT_SOURCE_DIR}/packaging/debian/vkmd-sim/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/vkmd-sim/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/vkmd-sim/postrm)

include(CPack)

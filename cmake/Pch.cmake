# Precompiled headers: Qt's Core module and the Gui and Widgets headers our code uses most, built
# once (target pulsar_pch) and reused by every target of ours that uses Qt. Most of a unit's
# compile time was spent reading these headers again.
#
# One header set serves all: it holds no header that tests which Qt libraries a target links
# (QT_GUI_LIB, QT_WIDGETS_LIB ... are read by QtTest's headers only, so those are left out), and
# every target built with it has the same compile options. A target whose options differ gets
# "-Winvalid-pch" (an error with PULSAR_WERROR) instead of a silent slow build.
#
# Off by default until a cold build of the whole tree has been timed with it: a unit of the
# library took 4.9 s of CPU instead of 10.3 s, against about 25 s once for the headers.
option(PULSAR_PCH "Reuse one precompiled set of Qt headers in all Qt targets" OFF)

if(PULSAR_PCH)
    # ccache caches units built with precompiled headers only with this sloppiness; the
    # headers' contents are still part of every unit's key.
    if(CCACHE_PROGRAM)
        set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${PULSAR_CCACHE_ENV}
            CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
            ${CCACHE_PROGRAM})
    endif()
    # Built with the definitions every Qt target has (Qt Core's): GCC refuses a precompiled
    # header in a unit that lacks a macro the header was built with, such as QT_WIDGETS_LIB in a
    # test that links no widgets. The Gui and Widgets headers are found without their libraries.
    add_library(pulsar_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
    target_link_libraries(pulsar_pch PRIVATE Qt5::Core)
    target_include_directories(pulsar_pch SYSTEM PRIVATE
        $<TARGET_PROPERTY:Qt5::Widgets,INTERFACE_INCLUDE_DIRECTORIES>
        $<TARGET_PROPERTY:Qt5::Gui,INTERFACE_INCLUDE_DIRECTORIES>)
    pulsar_warnings(pulsar_pch)
    target_precompile_headers(pulsar_pch PRIVATE
        <QtCore/QtCore>
        <QtGui/QColor> <QtGui/QFont> <QtGui/QIcon> <QtGui/QImage> <QtGui/QKeyEvent>
        <QtGui/QPainter> <QtGui/QPalette> <QtGui/QPixmap>
        <QtWidgets/QAction> <QtWidgets/QApplication> <QtWidgets/QCheckBox>
        <QtWidgets/QComboBox> <QtWidgets/QDialog> <QtWidgets/QDockWidget>
        <QtWidgets/QDoubleSpinBox> <QtWidgets/QGridLayout> <QtWidgets/QGroupBox>
        <QtWidgets/QLabel> <QtWidgets/QLineEdit> <QtWidgets/QMainWindow> <QtWidgets/QMenu>
        <QtWidgets/QMessageBox> <QtWidgets/QPlainTextEdit> <QtWidgets/QPushButton>
        <QtWidgets/QScrollArea> <QtWidgets/QSpinBox> <QtWidgets/QTableView>
        <QtWidgets/QToolButton> <QtWidgets/QWidget>
        <algorithm> <functional> <map> <memory> <string> <vector>)
endif()

# pulsar_pch(target ...): the targets use the shared precompiled headers (when PULSAR_PCH is on).
function(pulsar_pch)
    if(PULSAR_PCH)
        foreach(t ${ARGN})
            target_precompile_headers(${t} REUSE_FROM pulsar_pch)
        endforeach()
    endif()
endfunction()

# pulsar_pch_program(target source ...): pulsar_pch for a test or benchmark program. Its QObject
# classes are declared in its .cpp files, which include their own moc output, so the unit AUTOMOC
# adds beside them stays empty unless a header is among the sources; loading the precompiled
# headers (over a second) would be all that unit costs, so it is compiled without them.
function(pulsar_pch_program target)
    pulsar_pch(${target})
    set(headers ${ARGN})
    list(FILTER headers INCLUDE REGEX "\\.h$")
    if(PULSAR_PCH AND NOT headers)
        set_source_files_properties(
            ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
endfunction()

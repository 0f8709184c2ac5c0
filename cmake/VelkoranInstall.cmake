# cmake --install: the suite in one program folder (<prefix>/lib/velkoran),
# where each program finds the others, config.ini, the hook library and the
# driver folders beside itself; launchers in <prefix>/bin; the desktop entries
# and the icon. The service, config.ini and the driver folders are installed
# by service/CMakeLists.txt into the same folder.
include(GNUInstallDirs)
set(VELKORAN_INSTALL_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/velkoran)

foreach(program VelkoranGMConfig VelkoranGMMonitor velkoran-virtual-mouse velkoranctl)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${VELKORAN_INSTALL_PROGRAM_DIR})
    endif()
endforeach()
if(TARGET quenlib)
    install(TARGETS quenlib LIBRARY DESTINATION ${VELKORAN_INSTALL_PROGRAM_DIR})
endif()

if(TARGET VelkoranGMConfig OR TARGET VelkoranGMMonitor)
    install(CODE "
        set(VELKORAN_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
        set(VELKORAN_BINARY_DIR \"${PROJECT_BINARY_DIR}\")
        set(VELKORAN_PROGRAM_SUBDIR \"${VELKORAN_INSTALL_PROGRAM_DIR}\")
        set(DATADIR \"${CMAKE_INSTALL_DATADIR}\")
        include(\"${PROJECT_SOURCE_DIR}/cmake/install_desktop.cmake\")
    ")
endif()

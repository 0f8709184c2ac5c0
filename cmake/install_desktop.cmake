# Runs at install time (cmake --install), so that the desktop entries name
# the programs under the prefix they are installed to, --prefix included.
# Set by the caller: VELKORAN_SOURCE_DIR, VELKORAN_BINARY_DIR,
# VELKORAN_PROGRAM_SUBDIR (the program folder below the prefix), DATADIR.

# An argument of Exec= quoted as desktop entries ask for: in
# quotes, with ", `, $ and \ escaped, and every \ of the value doubled.
function(velkoran_desktop_exec path out)
    string(REPLACE "\\" "\\\\" quoted "${path}")
    string(REPLACE "\"" "\\\"" quoted "${quoted}")
    string(REPLACE "`" "\\`" quoted "${quoted}")
    string(REPLACE "$" "\\$" quoted "${quoted}")
    string(REPLACE "\\" "\\\\" quoted "${quoted}")
    set(${out} "\"${quoted}\"" PARENT_SCOPE)
endfunction()

if(IS_ABSOLUTE "${VELKORAN_PROGRAM_SUBDIR}")
    set(folder "${VELKORAN_PROGRAM_SUBDIR}")
else()
    set(folder "${CMAKE_INSTALL_PREFIX}/${VELKORAN_PROGRAM_SUBDIR}")
endif()
velkoran_desktop_exec("${folder}/VelkoranGMConfig" VELKORAN_EXEC_CONFIG)
velkoran_desktop_exec("${folder}/VelkoranGMMonitor" VELKORAN_EXEC_MONITOR)

set(stage "${VELKORAN_BINARY_DIR}/desktop-install")
configure_file("${VELKORAN_SOURCE_DIR}/desktop/velkoran-gm-config.desktop.in"
               "${stage}/velkoran-gm-config.desktop" @ONLY)
configure_file("${VELKORAN_SOURCE_DIR}/desktop/velkoran-gm-monitor.desktop.in"
               "${stage}/velkoran-gm-monitor.desktop" @ONLY)

# The menu entry of the configuration program.
file(INSTALL "${stage}/velkoran-gm-config.desktop"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/${DATADIR}/applications")
# The monitor's autostart entry, installed but off. System-wide (prefix /usr)
# it goes where the session looks (/etc/xdg/autostart); under another prefix
# it waits in <prefix>/etc/xdg/autostart for the user to enable it.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(autostart "/etc/xdg/autostart")
else()
    set(autostart "${CMAKE_INSTALL_PREFIX}/etc/xdg/autostart")
endif()
file(INSTALL "${stage}/velkoran-gm-monitor.desktop" DESTINATION "${autostart}")

# The suite's icon in the hicolor theme: the vector drawing, and the one made
# for 16 px where a panel asks for that size.
file(INSTALL "${VELKORAN_SOURCE_DIR}/monitor/pictures/nexil.svg"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/${DATADIR}/icons/hicolor/scalable/apps"
     RENAME velkoran-nexil.svg)
file(INSTALL "${VELKORAN_SOURCE_DIR}/monitor/pictures/nexil-small.svg"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/${DATADIR}/icons/hicolor/16x16/apps"
     RENAME velkoran-nexil.svg)

# Launchers on the PATH: links into the program folder (the programs find
# their folder through the link's target).
foreach(program VelkoranGMConfig VelkoranGMMonitor velkoranctl)
    if(NOT EXISTS "$ENV{DESTDIR}${folder}/${program}")
        continue()
    endif()
    set(bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
    file(MAKE_DIRECTORY "${bin}")
    file(RELATIVE_PATH target "${CMAKE_INSTALL_PREFIX}/bin" "${folder}/${program}")
    message(STATUS "Installing: ${bin}/${program} -> ${target}")
    file(CREATE_LINK "${target}" "${bin}/${program}" SYMBOLIC)
endforeach()

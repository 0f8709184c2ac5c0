# Shared build settings of our own targets.

if(VELKORAN_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# Strict warnings as errors, for code of this project only.
function(velkoran_strict target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wsuggest-override -Werror)
endfunction()

# Headers are not reached through the source root: each target sees the
# headers of its own folder and of the libraries it links, nothing else. The
# headers of a folder are linked into a folder of the build that only that
# target puts on its include path ("platform/files.h" stays the include
# name), so including a header of a library one does not link fails to
# compile. Which library may link which is checked by
# velkoran_check_layering at the end of the configure step.
function(velkoran_stage_headers target scope)
    cmake_parse_arguments(S "" "" "FOLDERS;HEADERS;EXCLUDE" ${ARGN})
    set(stage ${CMAKE_BINARY_DIR}/include/${target})
    file(REMOVE_RECURSE ${stage})
    set(headers)
    foreach(folder IN LISTS S_FOLDERS)
        file(GLOB found CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
             ${PROJECT_SOURCE_DIR}/${folder}/*.h)
        foreach(header IN LISTS found)
            get_filename_component(name ${header} NAME)
            if(NOT name IN_LIST S_EXCLUDE)
                list(APPEND headers ${header})
            endif()
        endforeach()
    endforeach()
    list(APPEND headers ${S_HEADERS})
    foreach(header IN LISTS headers)
        get_filename_component(dir ${header} DIRECTORY)
        file(MAKE_DIRECTORY ${stage}/${dir})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${stage}/${header} SYMBOLIC)
        set_property(GLOBAL APPEND PROPERTY VELKORAN_HEADERS "${target}|${header}")
    endforeach()
    target_include_directories(${target} ${scope} ${stage})
endfunction()

# velkoran_add_library(NAME [QT] [SHARED|INTERFACE] SOURCES ...
#                      [FOLDERS folder...] [HEADERS header...] [EXCLUDE name...]
#                      [PUBLIC libs...] [PRIVATE libs...])
# A library of ours: alias velkoran::<NAME without the velkoran_ prefix>, the
# strict warnings, and as the only headers it exposes: those of FOLDERS
# (default: the folder of the calling CMakeLists.txt) but the EXCLUDEd names,
# or exactly HEADERS (paths from the source root). QT turns on moc.
function(velkoran_add_library name)
    cmake_parse_arguments(L "QT;SHARED;INTERFACE" ""
                          "FOLDERS;HEADERS;EXCLUDE;SOURCES;PUBLIC;PRIVATE" ${ARGN})
    if(L_INTERFACE)
        add_library(${name} INTERFACE)
        set(scope INTERFACE)
    elseif(L_SHARED)
        add_library(${name} SHARED ${L_SOURCES})
        set(scope PUBLIC)
    else()
        add_library(${name} STATIC ${L_SOURCES})
        set(scope PUBLIC)
    endif()
    string(REGEX REPLACE "^velkoran_" "" short ${name})
    add_library(velkoran::${short} ALIAS ${name})
    if(NOT L_FOLDERS AND NOT L_HEADERS)
        file(RELATIVE_PATH L_FOLDERS ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    velkoran_stage_headers(${name} ${scope} FOLDERS ${L_FOLDERS} HEADERS ${L_HEADERS}
                           EXCLUDE ${L_EXCLUDE})
    if(L_INTERFACE)
        target_link_libraries(${name} INTERFACE ${L_PUBLIC})
        velkoran_add_header_check(${name})
        return()
    endif()
    target_link_libraries(${name} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
    if(L_QT)
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
    endif()
    velkoran_strict(${name})
    set_property(GLOBAL APPEND PROPERTY VELKORAN_LAYERED_TARGETS ${name})
    velkoran_add_header_check(${name})
endfunction()

# velkoran_add_program(NAME [QT] SOURCES ... [FOLDERS folder...] [HEADERS ...]
#                      [NO_HEADERS] [LIBS libs...])
# A program of ours: its own headers only for itself (NO_HEADERS: it has
# none, its folder's headers belong to a library), the strict warnings.
function(velkoran_add_program name)
    cmake_parse_arguments(P "QT;NO_HEADERS" "" "FOLDERS;HEADERS;SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${P_SOURCES})
    if(NOT P_FOLDERS AND NOT P_HEADERS AND NOT P_NO_HEADERS)
        file(RELATIVE_PATH P_FOLDERS ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    velkoran_stage_headers(${name} PRIVATE FOLDERS ${P_FOLDERS} HEADERS ${P_HEADERS})
    target_link_libraries(${name} PRIVATE ${P_LIBS})
    if(P_QT)
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
    endif()
    velkoran_strict(${name})
    set_property(GLOBAL APPEND PROPERTY VELKORAN_LAYERED_TARGETS ${name})
    velkoran_add_header_check(${name})
endfunction()

# The layering: which of our libraries a target may link (directly or
# through another). Every library and program of ours must be listed; tests
# and benchmarks are free to combine what they test.
set(VELKORAN_LAYERS
    "velkoran_platform:"
    "velkoran_platform_qt:velkoran_platform"
    "velkoran_profile:velkoran_platform"
    "velkoran_device:velkoran_profile,velkoran_platform"
    "velkoran_device_qt:velkoran_device,velkoran_profile,velkoran_platform,velkoran_platform_qt"
    "velkoran_macro:velkoran_profile,velkoran_device,velkoran_platform"
    "velkoran_testing_qt:"
    "velkoran_skin:"
    "velkoran_config_menu:velkoran_skin"
    "velkoran_macro_ui:velkoran_macro,velkoran_config_menu,velkoran_skin,velkoran_profile,velkoran_device,velkoran_platform"
    "velkoran_config:*"
    "VelkoranGMConfig:*"
    "velkoran_monitor:velkoran_profile,velkoran_platform,velkoran_skin,velkoran_platform_qt"
    "VelkoranGMMonitor:velkoran_monitor,velkoran_profile,velkoran_platform,velkoran_skin,velkoran_platform_qt"
    "velkoran_service:velkoran_device,velkoran_device_qt,velkoran_profile,velkoran_platform,velkoran_platform_qt"
    "VrokNxqSrv:velkoran_service,velkoran_device,velkoran_device_qt,velkoran_profile,velkoran_platform,velkoran_platform_qt"
    "velkoranctl:velkoran_profile,velkoran_device,velkoran_macro,velkoran_platform"
    "velkoran_vmouse_core:velkoran_platform"
    "velkoran-virtual-mouse:velkoran_vmouse_core,velkoran_platform,velkoran_platform_qt"
    "quenlib:velkoran_platform"
    "difxcmd:velkoran_platform,velkoran_platform_qt"
)

# Our libraries a target links, directly or through one of ours.
function(velkoran_linked_libraries target out)
    set(seen)
    set(todo ${target})
    while(todo)
        list(POP_FRONT todo current)
        get_target_property(libs ${current} LINK_LIBRARIES)
        get_target_property(ilibs ${current} INTERFACE_LINK_LIBRARIES)
        foreach(lib IN LISTS libs ilibs)
            if(NOT TARGET "${lib}")
                continue()
            endif()
            get_target_property(real ${lib} ALIASED_TARGET)
            if(real)
                set(lib ${real})
            endif()
            get_property(ours GLOBAL PROPERTY VELKORAN_LAYERED_TARGETS)
            if(lib IN_LIST ours AND NOT lib IN_LIST seen)
                list(APPEND seen ${lib})
                list(APPEND todo ${lib})
            endif()
        endforeach()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(velkoran_check_layering)
    get_property(targets GLOBAL PROPERTY VELKORAN_LAYERED_TARGETS)
    foreach(target IN LISTS targets)
        set(allowed "")
        set(listed FALSE)
        foreach(entry IN LISTS VELKORAN_LAYERS)
            string(REPLACE ":" ";" parts "${entry}")
            list(GET parts 0 who)
            if(who STREQUAL target)
                set(listed TRUE)
                list(LENGTH parts n)
                if(n GREATER 1)
                    list(GET parts 1 allowed)
                    string(REPLACE "," ";" allowed "${allowed}")
                endif()
            endif()
        endforeach()
        if(NOT listed)
            message(FATAL_ERROR "layering: ${target} has no row in VELKORAN_LAYERS")
        endif()
        if(allowed STREQUAL "*")
            continue()
        endif()
        velkoran_linked_libraries(${target} linked)
        foreach(lib IN LISTS linked)
            if(NOT lib IN_LIST allowed)
                message(FATAL_ERROR "layering: ${target} may not use ${lib}")
            endif()
        endforeach()
    endforeach()
endfunction()

# Every header must compile on its own: one translation unit per header,
# built by the target header_check (not part of the default build; the test
# command builds it). Made in the folder of the target, where the imported
# targets it links are known.
if(NOT TARGET header_check)
    add_custom_target(header_check)
endif()
function(velkoran_add_header_check target)
    get_property(entries GLOBAL PROPERTY VELKORAN_HEADERS)
    set(sources)
    foreach(entry IN LISTS entries)
        string(REPLACE "|" ";" parts "${entry}")
        list(GET parts 0 owner)
        list(GET parts 1 header)
        if(NOT owner STREQUAL target)
            continue()
        endif()
        string(MAKE_C_IDENTIFIER "${header}" id)
        set(source ${CMAKE_BINARY_DIR}/header_check/${id}.cpp)
        file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
        list(APPEND sources ${source})
    endforeach()
    if(NOT sources)
        return()
    endif()
    string(MAKE_C_IDENTIFIER "header_check_${target}" check)
    add_library(${check} OBJECT EXCLUDE_FROM_ALL ${sources})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_link_libraries(${check} PRIVATE ${target})
    else()
        # What the target's own sources see: its include path and everything
        # it links, privately too.
        target_include_directories(${check} PRIVATE
            $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
        get_target_property(libs ${target} LINK_LIBRARIES)
        if(libs)
            target_link_libraries(${check} PRIVATE ${libs})
        endif()
    endif()
    velkoran_strict(${check})
    add_dependencies(header_check ${check})
endfunction()

# velkoran_add_test(NAME SOURCES ... LIBS ... [LOGIC] [QT] [DESKTOP])
# LOGIC marks tests of the Qt-free code: they also run in the sanitizer build.
# QT tests run with the offscreen platform.
function(velkoran_add_test name)
    cmake_parse_arguments(T "LOGIC;QT;DESKTOP" "" "SOURCES;LIBS" ${ARGN})
    if(VELKORAN_LOGIC_ONLY AND NOT T_LOGIC)
        return()
    endif()
    add_executable(${name} ${T_SOURCES})
    velkoran_strict(${name})
    # A test's own helpers sit beside it and are included by plain name.
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${T_LIBS} velkoran::testing GTest::gtest GTest::gmock
                                          GTest::gtest_main)
    set(labels)
    if(T_LOGIC)
        list(APPEND labels logic)
    endif()
    if(T_QT)
        list(APPEND labels qt)
    endif()
    # An empty LABELS value would swallow the ENVIRONMENT keyword below.
    if(NOT labels)
        set(labels other)
    endif()
    # DESKTOP tests run programs on an X server of their own with a tray
    # host: one at a time, so a loaded machine does not starve them.
    set(serial FALSE)
    if(T_DESKTOP)
        set(serial TRUE)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${labels}"
                   RUN_SERIAL ${serial}
                   ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# velkoran_add_benchmark(NAME SOURCES ... LIBS ...)
function(velkoran_add_benchmark name)
    if(NOT VELKORAN_BENCHMARKS)
        return()
    endif()
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${B_SOURCES})
    velkoran_strict(${name})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${B_LIBS} velkoran::testing benchmark::benchmark)
endfunction()

# velkoran_ship_config_ini(TARGET): copies the shipped config.ini beside the
# program after each build, where the program looks for it.
function(velkoran_ship_config_ini target)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELKORAN_CONFIG_INI}
                $<TARGET_FILE_DIR:${target}>/config.ini
        VERBATIM)
endfunction()

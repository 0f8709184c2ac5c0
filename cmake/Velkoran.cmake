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

# velkoran_add_test(NAME SOURCES ... LIBS ... [LOGIC] [QT])
# LOGIC marks tests of the Qt-free code: they also run in the sanitizer build.
# QT tests run with the offscreen platform.
function(velkoran_add_test name)
    cmake_parse_arguments(T "LOGIC;QT" "" "SOURCES;LIBS" ${ARGN})
    if(VELKORAN_LOGIC_ONLY AND NOT T_LOGIC)
        return()
    endif()
    add_executable(${name} ${T_SOURCES})
    velkoran_strict(${name})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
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
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${labels}"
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
    target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

# velkoran_ship_config_ini(TARGET): copies the shipped config.ini beside the
# program after each build, where the program looks for it.
function(velkoran_ship_config_ini target)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELKORAN_CONFIG_INI}
                $<TARGET_FILE_DIR:${target}>/config.ini
        VERBATIM)
endfunction()

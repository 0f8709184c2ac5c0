# Configures and builds the layering fixture with one fault (VIOLATION: ok,
# link, include) and checks that the build rules catch exactly that fault.
#   cmake -DVIOLATION=... -DSOURCE=<repo> -DBINARY=<scratch> -P run_layering_fixture.cmake
file(REMOVE_RECURSE ${BINARY})
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/cmake/tests/layering -B ${BINARY} -G Ninja
            -DVELKORAN_SOURCE=${SOURCE} -DVIOLATION=${VIOLATION}
    RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(VIOLATION STREQUAL "link")
    if(configured EQUAL 0 OR NOT err MATCHES "velkoran_skin may not use velkoran_platform")
        message(FATAL_ERROR "a forbidden link was not refused:\n${out}\n${err}")
    endif()
    return()
endif()
if(NOT configured EQUAL 0)
    message(FATAL_ERROR "the fixture does not configure:\n${out}\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY}
                RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(VIOLATION STREQUAL "include")
    if(built EQUAL 0 OR NOT "${out}${err}" MATCHES "platform/base.h")
        message(FATAL_ERROR "a header of an unlinked library was reachable:\n${out}\n${err}")
    endif()
elseif(NOT built EQUAL 0)
    message(FATAL_ERROR "the fixture does not build:\n${out}\n${err}")
endif()

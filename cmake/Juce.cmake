# JUCE 8.0.6 from Debian 13's source package, built with JUCE's own CMake. scripts/fetch-juce.sh
# brings the patched tree into a cache folder that every build folder of this checkout shares
# (normal, sanitizer and fuzz builds alike), so the source is fetched once.

set(VANTREL_JUCE_CACHE "$ENV{VANTREL_JUCE_CACHE}" CACHE PATH "Where the JUCE source tree and juceaide are kept")
if(NOT VANTREL_JUCE_CACHE)
    set(VANTREL_JUCE_CACHE "${PROJECT_SOURCE_DIR}/build-juce" CACHE PATH "Where the JUCE source tree and juceaide are kept" FORCE)
endif()

execute_process(
    COMMAND ${CMAKE_COMMAND} -E env VANTREL_JUCE_CACHE=${VANTREL_JUCE_CACHE} bash ${PROJECT_SOURCE_DIR}/scripts/fetch-juce.sh
    OUTPUT_VARIABLE vantrel_juce_tree
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE fetch_result)

if(fetch_result OR NOT EXISTS "${vantrel_juce_tree}/CMakeLists.txt")
    message(FATAL_ERROR "JUCE's source could not be brought in (scripts/fetch-juce.sh)")
endif()

# A changed patch makes the next build configure again, which brings a freshly patched tree.
file(GLOB juce_patches CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/patches/*.patch")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${juce_patches} "${PROJECT_SOURCE_DIR}/scripts/fetch-juce.sh")

# JUCE builds its helper juceaide at configure time into <build>/JUCE/tools. That folder is a link
# to one shared by every build folder, so juceaide is compiled once; the lock keeps two configures
# from building it at the same time.
string(MAKE_C_IDENTIFIER "${CMAKE_GENERATOR}" generator_key)
set(juce_tools "${VANTREL_JUCE_CACHE}/juceaide-${generator_key}")
file(MAKE_DIRECTORY "${juce_tools}" "${CMAKE_BINARY_DIR}/JUCE")
if(NOT EXISTS "${CMAKE_BINARY_DIR}/JUCE/tools")
    file(CREATE_LINK "${juce_tools}" "${CMAKE_BINARY_DIR}/JUCE/tools" SYMBOLIC)
endif()

if(DEFINED ENV{VANTREL_JOBS} AND NOT DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL})
    set(ENV{CMAKE_BUILD_PARALLEL_LEVEL} "$ENV{VANTREL_JOBS}")
endif()

file(LOCK "${juce_tools}.lock" GUARD PROCESS TIMEOUT 1200)
add_subdirectory("${vantrel_juce_tree}" JUCE EXCLUDE_FROM_ALL)
file(LOCK "${juce_tools}.lock" RELEASE)

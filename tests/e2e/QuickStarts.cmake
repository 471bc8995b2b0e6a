# The README's quick starts, as a newcomer copies them: each code block is
# written out as it stands and built against the SDK like a game, and the
# end-to-end tests run the programs against the sandbox. Editing the README
# extracts them again.

set(VORL_README ${PROJECT_SOURCE_DIR}/README.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VORL_README})

# vorl_quick_start(HEADING FENCE OUTPUT): writes the first ```FENCE block after
# the line "### HEADING" of the README to OUTPUT (touched only when it changed).
function(vorl_quick_start heading fence output)
    # Read whole and searched as one text: code holds semicolons, which a
    # CMake list would take for separators.
    file(READ ${VORL_README} readme)
    string(FIND "${readme}" "\n### ${heading}\n" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "README.md: no heading \"### ${heading}\"")
    endif()
    string(SUBSTRING "${readme}" ${at} -1 rest)
    set(open "\n```${fence}\n")
    string(FIND "${rest}" "${open}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "README.md: no ```${fence} block after \"### ${heading}\"")
    endif()
    string(LENGTH "${open}" length)
    math(EXPR at "${at} + ${length}")
    string(SUBSTRING "${rest}" ${at} -1 rest)
    string(FIND "${rest}" "\n```\n" end)
    if(end EQUAL -1)
        message(FATAL_ERROR "README.md: the ```${fence} block after \"### ${heading}\" never ends")
    endif()
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${rest}" 0 ${end} code)
    file(WRITE ${output}.new "${code}")
    configure_file(${output}.new ${output} COPYONLY)
endfunction()

set(VORL_QUICK_START_DIR ${CMAKE_BINARY_DIR}/quick-start)
vorl_quick_start("Quick start in C++" cpp ${VORL_QUICK_START_DIR}/quick_start.cpp)
vorl_quick_start("Quick start in C" c ${VORL_QUICK_START_DIR}/quick_start.c)

# Built as the README tells a game to build: the headers and the library,
# nothing else of the project.
add_executable(vorl_quick_start_cpp ${VORL_QUICK_START_DIR}/quick_start.cpp)
add_executable(vorl_quick_start_c ${VORL_QUICK_START_DIR}/quick_start.c)
foreach(program vorl_quick_start_cpp vorl_quick_start_c)
    target_link_libraries(${program} PRIVATE vorlsdk)
endforeach()

# Compiler and target settings for every target of the tree.

if(MSVC)
    # Our sources are UTF-8. MSVC deprecates C library calls (getenv, fopen)
    # that the other compilers keep, in favour of its own _s variants.
    add_compile_options(/utf-8)
    add_compile_definitions(_CRT_SECURE_NO_WARNINGS)
else()
    # __FILE__ (log lines, assertions) names our files relative to the tree,
    # so no path of the build machine ends up in what ships.
    add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=
                        -fmacro-prefix-map=${CMAKE_BINARY_DIR}/=)
endif()

if(MINGW)
    # The DLL and the test programs need none of MinGW's runtime DLLs: the C++
    # runtime, libgcc and winpthread are linked in. Release builds carry no
    # symbols or debug sections (those of the MinGW runtime name Debian's build
    # folders).
    add_link_options(-static $<$<CONFIG:Release,MinSizeRel>:-s>)
endif()

# Cross-built 64-bit Windows programs run under wine64, each in the build's
# own Wine prefix (tests/windows/wine-run); ctest and the discovery of
# GoogleTest cases use it. This machine cannot run 32-bit programs.
if(WIN32 AND CMAKE_CROSSCOMPILING AND CMAKE_HOST_UNIX AND CMAKE_SIZEOF_VOID_P EQUAL 8
   AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/windows/wine-run --retry-start
                                      ${CMAKE_BINARY_DIR}/wineprefix)
endif()

# ccache, when the machine has it, serves objects that an earlier build (of
# this checkout or another one of the tree) already compiled. Paths under
# the tree are hashed relative to it, so checkouts share their objects.
find_program(VORL_CCACHE ccache)
if(VORL_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER ${VORL_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${VORL_CCACHE})
endif()

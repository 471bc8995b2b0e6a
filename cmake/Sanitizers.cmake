# One sanitizer flavour per build tree, applied to every target of the tree.
if(VORL_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(VORL_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT VORL_SANITIZER STREQUAL "")
    message(FATAL_ERROR "Unknown VORL_SANITIZER '${VORL_SANITIZER}'")
endif()

# The fuzzing build: every target is compiled with libFuzzer's coverage
# instrumentation and checked by ASan+UBSan; only the fuzz targets link
# libFuzzer itself (tests/fuzz/CMakeLists.txt).
if(VORL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "VORL_FUZZ needs clang (libFuzzer); use the fuzz preset")
    endif()
    if(NOT VORL_SANITIZER STREQUAL "")
        message(FATAL_ERROR "VORL_FUZZ brings its own sanitizers; leave VORL_SANITIZER empty")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

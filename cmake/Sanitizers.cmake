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

# Warnings for our own targets (third-party sources get none of these).
function(vorl_warnings target)
    if(MSVC)
        # C4100: unreferenced parameter, as -Wno-unused-parameter below.
        target_compile_options(${target} PRIVATE /W4 /permissive- /wd4100)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                                                 -Wnon-virtual-dtor -Wno-unused-parameter)
    endif()
endfunction()

# Warnings for our own targets (third-party sources get none of these).
function(vorl_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                                             -Wnon-virtual-dtor -Wno-unused-parameter)
endfunction()

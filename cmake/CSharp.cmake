# C# assemblies, compiled with Mono's mcs at C# 7.2 (the newest level that
# Unity, Mono and .NET all take), warnings as errors, into bin/ beside the
# programs, where Mono finds the assemblies an executable references.
find_program(VORL_MCS mcs REQUIRED)
find_program(VORL_MONO mono REQUIRED)

# vorl_csharp_assembly(TARGET FILE KIND SOURCES src... [REFERENCES ref...]
#                      [ASSEMBLIES target...])
# Builds bin/FILE (KIND: library or exe) as part of ALL. REFERENCES are
# system assemblies or paths; ASSEMBLIES are other vorl_csharp_assembly
# targets, referenced and built first. The path is the target's
# VORL_ASSEMBLY property.
function(vorl_csharp_assembly target file kind)
    cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "SOURCES;REFERENCES;ASSEMBLIES")
    set(out ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${file})
    set(references)
    set(inputs ${arg_SOURCES})
    foreach(reference IN LISTS arg_REFERENCES)
        list(APPEND references -r:${reference})
    endforeach()
    foreach(assembly IN LISTS arg_ASSEMBLIES)
        get_target_property(path ${assembly} VORL_ASSEMBLY)
        list(APPEND references -r:${path})
        list(APPEND inputs ${path})
    endforeach()
    add_custom_command(OUTPUT ${out}
                       COMMAND ${VORL_MCS} -langversion:7.2 -warn:4 -warnaserror+ -debug
                               -target:${kind} -out:${out} ${references} ${arg_SOURCES}
                       DEPENDS ${inputs}
                       COMMENT "mcs: ${file}"
                       VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${out})
    if(arg_ASSEMBLIES)
        add_dependencies(${target} ${arg_ASSEMBLIES})
    endif()
    set_target_properties(${target} PROPERTIES VORL_ASSEMBLY ${out})
endfunction()

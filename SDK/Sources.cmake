# The platform layer and compile settings shared by the SDK's targets.

set(VORL_SDK_DIR ${CMAKE_CURRENT_LIST_DIR})

if(WIN32)
    set(VORL_PLATFORM_SOURCE ${VORL_SDK_DIR}/platform/Platform_win.cpp)
    set(VORL_PLATFORM_LIBS shell32 ole32 rpcrt4 advapi32 user32)
else()
    set(VORL_PLATFORM_SOURCE ${VORL_SDK_DIR}/platform/Platform_posix.cpp)
    set(VORL_PLATFORM_LIBS ${CMAKE_DL_LIBS})
endif()

# The platform layer: the operating system's calls for this target, the
# text conversion that every layer above uses, and the console.
set(VORL_PLATFORM_SOURCES ${VORL_PLATFORM_SOURCE} ${VORL_SDK_DIR}/platform/TextConv.cpp
                          ${VORL_SDK_DIR}/platform/Console.cpp)

function(vorl_sdk_target_setup target)
    target_include_directories(${target} PUBLIC ${VORL_SDK_DIR}/include ${VORL_SDK_DIR}
                                         ${EASYLOGGING_INCLUDE_DIR})
    target_compile_definitions(${target} PUBLIC ${VORL_EASYLOGGING_DEFINES}
                                         PRIVATE VORLSDK_BUILDING)
    find_package(Threads REQUIRED)
    target_link_libraries(${target} PUBLIC vorl_thirdparty_headers Threads::Threads
                                           ${VORL_PLATFORM_LIBS})
    vorl_warnings(${target})
    # easylogging++ is third-party code: build it without our warning set.
    set_source_files_properties(${EASYLOGGING_SOURCE} PROPERTIES
                                COMPILE_OPTIONS $<IF:$<CXX_COMPILER_ID:MSVC>,/w,-w>)
endfunction()

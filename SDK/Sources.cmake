# Source lists and compile settings shared by the native build and the
# Windows cross build of the checks.

set(VORL_SDK_DIR ${CMAKE_CURRENT_LIST_DIR})

if(WIN32)
    set(VORL_PLATFORM_SOURCE ${VORL_SDK_DIR}/platform/Platform_win.cpp)
    set(VORL_PLATFORM_LIBS shell32 ole32 rpcrt4 advapi32 user32)
else()
    set(VORL_PLATFORM_SOURCE ${VORL_SDK_DIR}/platform/Platform_posix.cpp)
    set(VORL_PLATFORM_LIBS ${CMAKE_DL_LIBS})
endif()
# The platform layer: the operating system's calls for this target, and the
# text conversion that every layer above uses.
set(VORL_PLATFORM_SOURCES ${VORL_PLATFORM_SOURCE} ${VORL_SDK_DIR}/platform/TextConv.cpp)

# The part of the SDK that depends on nothing but the platform layer and the
# header-only libraries: it is what the Windows checks build for real.
set(VORL_FOUNDATION_SOURCES
    ${VORL_SDK_DIR}/src/CVorlCore.cpp
    ${VORL_SDK_DIR}/src/GameAnswer.cpp
    ${VORL_SDK_DIR}/src/CDispatch.cpp
    ${VORL_SDK_DIR}/utils/Logging.cpp
    ${VORL_SDK_DIR}/utils/AtomicFile.cpp
    ${VORL_SDK_DIR}/utils/Json.cpp
    ${VORL_SDK_DIR}/utils/FormCodec.cpp
    ${VORL_SDK_DIR}/utils/Redact.cpp
    ${VORL_SDK_DIR}/utils/VorlConfigUtils.cpp
    ${VORL_SDK_DIR}/utils/VorlUtils.cpp
    ${VORL_PLATFORM_SOURCES})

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
                                COMPILE_OPTIONS "-w")
endfunction()

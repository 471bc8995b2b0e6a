# Third-party code the SDK builds in or links against.
#
# easylogging++ ships as a source file (Debian's libeasyloggingpp-dev); it is
# compiled into the SDK with thread safety on and never exported.
find_file(EASYLOGGING_SOURCE easylogging++.cc PATHS /usr/include REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(EASYLOGGING_INCLUDE_DIR "")

if(VORL_WINDOWS_CHECKS)
    # A cross compiler must not see the host's /usr/include as a whole: only
    # the header-only libraries are exposed to it, through a folder of links.
    set(VORL_CROSS_INCLUDE ${CMAKE_BINARY_DIR}/cross-include)
    file(MAKE_DIRECTORY ${VORL_CROSS_INCLUDE})
    foreach(item nlohmann utf8cpp easylogging++.h)
        if(NOT EXISTS ${VORL_CROSS_INCLUDE}/${item})
            file(CREATE_LINK /usr/include/${item} ${VORL_CROSS_INCLUDE}/${item} SYMBOLIC)
        endif()
    endforeach()
    set(EASYLOGGING_INCLUDE_DIR ${VORL_CROSS_INCLUDE})
    add_library(vorl_thirdparty_headers INTERFACE)
    target_include_directories(vorl_thirdparty_headers SYSTEM INTERFACE
                               ${VORL_CROSS_INCLUDE} ${VORL_CROSS_INCLUDE}/utf8cpp)
else()
    find_package(nlohmann_json 3.11 REQUIRED)
    find_package(utf8cpp REQUIRED)
    add_library(vorl_thirdparty_headers INTERFACE)
    target_link_libraries(vorl_thirdparty_headers INTERFACE nlohmann_json::nlohmann_json
                                                            utf8cpp)

    # cpp-httplib serves the sandbox and the test servers; it is never linked
    # into the SDK. Debian builds it as a library, and its compile definitions
    # (TLS and compression support) must match that build, so they come from
    # pkg-config rather than from us.
    find_package(OpenSSL 3 REQUIRED)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
    add_library(vorl_httplib INTERFACE)
    target_link_libraries(vorl_httplib INTERFACE PkgConfig::CPPHTTPLIB OpenSSL::SSL
                                                 OpenSSL::Crypto)
endif()

# Shared by every target that compiles easylogging++ or includes its header.
set(VORL_EASYLOGGING_DEFINES
    ELPP_THREAD_SAFE
    ELPP_FORCE_USE_STD_THREAD
    ELPP_DEFAULT_LOG_FILE="vorllog.log"
    # A game owns its signal handlers; the SDK must not install crash handlers.
    ELPP_DISABLE_DEFAULT_CRASH_HANDLING
    ELPP_NO_CHECK_MACROS)

# Third-party code the SDK builds in or links against.
#
# easylogging++ ships as a source file (Debian's libeasyloggingpp-dev, vcpkg's
# easyloggingpp); it is compiled into the SDK with thread safety on and never
# exported.
find_file(EASYLOGGING_SOURCE easylogging++.cc PATHS /usr/include REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(EASYLOGGING_INCLUDE_DIR "")

if(CMAKE_CROSSCOMPILING)
    # A cross compiler must not see the host's /usr/include as a whole: only
    # the header-only packages are exposed to it, through a folder of links,
    # under the names their native packages give them.
    set(VORL_CROSS_INCLUDE ${CMAKE_BINARY_DIR}/cross-include)
    file(MAKE_DIRECTORY ${VORL_CROSS_INCLUDE})
    foreach(item nlohmann utf8cpp easylogging++.h)
        if(NOT EXISTS ${VORL_CROSS_INCLUDE}/${item})
            file(CREATE_LINK /usr/include/${item} ${VORL_CROSS_INCLUDE}/${item} SYMBOLIC)
        endif()
    endforeach()
    set(EASYLOGGING_INCLUDE_DIR ${VORL_CROSS_INCLUDE})
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                          INTERFACE_INCLUDE_DIRECTORIES ${VORL_CROSS_INCLUDE})
    add_library(utf8cpp INTERFACE IMPORTED)
    set_target_properties(utf8cpp PROPERTIES
                          INTERFACE_INCLUDE_DIRECTORIES ${VORL_CROSS_INCLUDE}/utf8cpp)

    # Static OpenSSL calls into these system libraries (its libcrypto.pc says
    # so); CMake's FindOpenSSL adds them for MSVC builds only.
    find_package(OpenSSL 3 REQUIRED)
    set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES
                 ws2_32 gdi32 crypt32)

    # GoogleTest for the cross-built tests, from the sources Debian ships.
    if(VORL_BUILD_TESTS)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest
                         EXCLUDE_FROM_ALL SYSTEM)
    endif()
else()
    find_package(nlohmann_json 3.11 REQUIRED)
    find_package(utf8cpp REQUIRED)
    # utfcpp 4 (vcpkg) names its target utf8cpp::utf8cpp; 3.x (Debian) utf8cpp.
    if(NOT TARGET utf8cpp)
        add_library(utf8cpp ALIAS utf8cpp::utf8cpp)
    endif()
endif()

add_library(vorl_thirdparty_headers INTERFACE)
target_link_libraries(vorl_thirdparty_headers INTERFACE nlohmann_json::nlohmann_json utf8cpp)

# cpp-httplib serves the sandbox and the test servers; it is never linked
# into the SDK. Debian builds it as a library, and its compile definitions
# (TLS and compression support) must match that build, so they come from
# pkg-config rather than from us. Cross builds have no such library.
if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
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

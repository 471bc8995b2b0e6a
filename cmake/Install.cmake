# `cmake --install`: the shared library, both public headers and a CMake
# package, so a game's CMake can `find_package(vorlsdk)` and link
# `vorlsdk::vorlsdk`.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS vorlsdk EXPORT vorlsdkTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/SDK/include/vorlsdk/VorlSdk.h
              ${PROJECT_SOURCE_DIR}/SDK/include/vorlsdk/vorlsdk_c.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vorlsdk)
install(EXPORT vorlsdkTargets NAMESPACE vorlsdk::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vorlsdk)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vorlsdkConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/vorlsdkConfig.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vorlsdk)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vorlsdkConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vorlsdkConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/vorlsdkConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vorlsdk)

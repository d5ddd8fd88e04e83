# Libraries of the Windows cross build. Debian packages no mingw build of GoogleTest, CLI11 or
# nlohmann-json: GoogleTest is compiled here from its Debian source, and the two header-only
# libraries are copied out of the host's include directory one by one, so that no other host
# header can reach the mingw compiler. The project's find_package() calls then find these
# through CMake's package redirects, unchanged.

set(morvane_host_headers ${CMAKE_BINARY_DIR}/host-headers)

function(morvane_header_only_package package target header_dir)
    if(NOT EXISTS /usr/include/${header_dir})
        return() # not installed; a find_package() of it fails as it would anywhere
    endif()
    file(COPY /usr/include/${header_dir} DESTINATION ${morvane_host_headers})
    string(TOLOWER ${package} lower)
    file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${lower}-config.cmake
        "if(NOT TARGET ${target})\n"
        "    add_library(${target} INTERFACE IMPORTED)\n"
        "    set_target_properties(${target} PROPERTIES\n"
        "        INTERFACE_INCLUDE_DIRECTORIES ${morvane_host_headers})\n"
        "endif()\n")
endfunction()

morvane_header_only_package(CLI11 CLI11::CLI11 CLI)
morvane_header_only_package(nlohmann_json nlohmann_json::nlohmann_json nlohmann)

if(MORVANE_BUILD_TESTS)
    set(googletest_source /usr/src/googletest)
    if(NOT EXISTS ${googletest_source}/CMakeLists.txt)
        message(FATAL_ERROR "GoogleTest sources missing: install Debian's googletest package")
    endif()
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${googletest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    # GoogleTest's own targets are GTest::gtest and GTest::gtest_main already.
    file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake "")
endif()

# zlib from the mingw sysroot, linked into the .exe rather than needing zlib1.dll beside it.
set(ZLIB_USE_STATIC_LIBS ON)

# Every program in one folder: the tests find morvane-cli.exe beside themselves.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

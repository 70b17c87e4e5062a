# Installation and packages: the program, its manual page, the README, the
# licence and the changelog.
#
#   Linux:   cmake --install build --prefix DIR  gives bin/verscan,
#            share/man/man1/verscan.1.gz and share/doc/verscan/ with
#            README.md, copyright (the licence) and changelog.gz;
#            cpack -G DEB in the build folder gives verscan_1.0.0_amd64.deb.
#   Windows: cpack -G ZIP in the build folder gives verscan-1.0.0-win32.zip
#            with verscan.exe, README.txt and LICENSE.txt (CR LF line ends).
# Both packages hold the programs stripped.

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT "verscan developers <verscan@example.org>" CACHE STRING
    "maintainer named in the packages")
set(CPACK_STRIP_FILES ON)

if(WIN32)
    # Windows users get one folder: the program, a README written for them
    # and the licence, as text that Notepad opens (CR LF).  @ONLY: the texts
    # hold no @ names.
    install(TARGETS verscan RUNTIME DESTINATION .)
    configure_file(${PROJECT_SOURCE_DIR}/doc/windows-readme.txt ${PROJECT_BINARY_DIR}/README.txt
                   @ONLY NEWLINE_STYLE CRLF)
    configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt
                   @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt
            DESTINATION .)

    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
else()
    include(GNUInstallDirs)
    install(TARGETS verscan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

    # Debian's copyright file in its machine-readable form, the licence's
    # text from LICENSE (MIT is "Expat" there); a line of its own is " .".
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
    string(REGEX REPLACE "^MIT License\n\nCopyright [^\n]*\n\n" "" licence "${licence}")
    string(REGEX REPLACE "\n+$" "" licence "${licence}")
    string(REPLACE "\n\n" "\n.\n" licence "${licence}")
    string(REPLACE "\n" "\n " licence "${licence}")
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: verscan

Files: *
Copyright: 2026 the verscan authors
License: Expat
 @licence@
")
    # The manual page and the changelog gzipped as Debian has them: at most
    # compression, no name or time stamp inside.
    set(gzipped ${PROJECT_BINARY_DIR}/verscan.1.gz ${PROJECT_BINARY_DIR}/changelog.gz)
    add_custom_command(
        OUTPUT ${gzipped}
        COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/doc/verscan.1 > ${PROJECT_BINARY_DIR}/verscan.1.gz
        COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/doc/changelog > ${PROJECT_BINARY_DIR}/changelog.gz
        DEPENDS ${PROJECT_SOURCE_DIR}/doc/verscan.1 ${PROJECT_SOURCE_DIR}/doc/changelog
        VERBATIM)
    add_custom_target(verscan_docs ALL DEPENDS ${gzipped})
    # What the install takes is made with the program, so that building the
    # target verscan alone is enough for cmake --install.
    add_dependencies(verscan verscan_docs)
    install(FILES ${PROJECT_BINARY_DIR}/verscan.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    if(VERSCAN_STATIC)
        # The tarball for any Linux: the README and the licence as they are.
        install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
                DESTINATION ${CMAKE_INSTALL_DOCDIR})
    else()
        install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/copyright
                      ${PROJECT_BINARY_DIR}/changelog.gz
                DESTINATION ${CMAKE_INSTALL_DOCDIR})
    endif()

    # The static build's tarball, named after the processor as uname -m
    # names it: verscan-1.0.0-linux-x86_64.tar.gz, -aarch64.tar.gz.  The
    # packages' file names are fixed here, so that the tests know them.
    set(VERSCAN_TARBALL_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
    if(VERSCAN_STATIC)
        set(CPACK_GENERATOR TGZ)
        set(CPACK_PACKAGE_FILE_NAME ${VERSCAN_TARBALL_NAME})
        include(CPack)
        return()
    endif()

    # The .deb's architecture is the target's: Debian's name for it.
    set(VERSCAN_DEB_ARCHITECTURE amd64)
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
        set(VERSCAN_DEB_ARCHITECTURE arm64)
    endif()
    set(VERSCAN_DEB_FILE ${PROJECT_NAME}_${PROJECT_VERSION}_${VERSCAN_DEB_ARCHITECTURE}.deb)

    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME ${VERSCAN_DEB_FILE})
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VERSCAN_DEB_ARCHITECTURE})
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_PACKAGE_DESCRIPTION
"Run in the folder that holds agidata.ovl, verscan reads the file through a
sliding window of nine bytes, writes every window shaped like a version
number (D.DDD.DDD, or D.DDD with a leading 0, 1 or 2) on a line of its own
and waits for a key press.")
    # The libraries the program links against become its dependencies; a
    # cross build finds them among the cross toolchain's (cross-depends.cmake).
    if(CMAKE_CROSSCOMPILING)
        set(VERSCAN_CROSS_LIBRARIES ${CMAKE_FIND_ROOT_PATH}/lib)
        string(REGEX MATCH "^[0-9]+" VERSCAN_CXX_MAJOR ${CMAKE_CXX_COMPILER_VERSION})
        configure_file(${PROJECT_SOURCE_DIR}/cmake/cross-depends.cmake.in
                       ${PROJECT_BINARY_DIR}/cross-depends.cmake.in @ONLY)
        file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/cross-depends.cmake
             INPUT ${PROJECT_BINARY_DIR}/cross-depends.cmake.in)
        set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cross-depends.cmake)
    else()
        set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    endif()
endif()

include(CPack)

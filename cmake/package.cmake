# Installation and packages: the program, its manual page and the README.
#
#   Linux:   cmake --install build --prefix DIR  gives bin/verscan,
#            share/man/man1/verscan.1 and share/doc/verscan/README.md;
#            cpack -G DEB in the build folder gives verscan_1.0.0_amd64.deb.
#   Windows: cpack -G ZIP in the build folder gives verscan-1.0.0-win32.zip
#            with verscan.exe and README.txt (the README with CR LF).

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "lists the version numbers recorded in the data file agidata.ovl")
set(CPACK_PACKAGE_CONTACT "verscan developers <verscan@example.org>" CACHE STRING
    "maintainer named in the packages")

if(WIN32)
    # Windows users get one folder: the program and a README they can open
    # in Notepad.
    install(TARGETS verscan RUNTIME DESTINATION .)
    # (@ONLY: a name between two @ signs would be replaced; the tests
    # compare the text with README.md.)
    configure_file(${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/README.txt
                   @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)

    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
else()
    include(GNUInstallDirs)
    install(TARGETS verscan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/doc/verscan.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

    # The package's file name is fixed here, so that the tests know it.
    find_program(DPKG dpkg)
    set(VERSCAN_DEB_ARCHITECTURE amd64)
    if(DPKG)
        execute_process(COMMAND ${DPKG} --print-architecture
                        OUTPUT_VARIABLE VERSCAN_DEB_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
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
    # The libraries the program links against become its dependencies.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)

# Run paths and the installation (`cmake --install build --prefix DIR`).
#
# Nothing built or installed names a folder of the build. An installation
# puts the programs a user runs into bin/ and everything they load or start
# into lib/qbk24/: the suite's libraries, the driver files devinstall copies
# into a system root, and the system's own tools net and regsvr32. The
# documents go into share/doc/qbk24/, the udev rule for a real scanner into
# share/qbk24/udev/, a manual page for each program in bin/ into
# share/man/man1/ (where man finds it for a prefix whose bin/ is on the PATH).
#
# Every target is linked with the run path it is installed with, relative
# to its own folder ($ORIGIN): the build's bin/ holds everything side by
# side, so the same path serves there, and installing copies the files
# unchanged. (A run path that installing rewrites is padded in the build
# with empty entries, which the loader reads as the current folder.)
include(GNUInstallDirs)

set(QBK_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/qbk24)
file(RELATIVE_PATH QBK_BIN_TO_LIBDIR /${CMAKE_INSTALL_BINDIR} /${QBK_INSTALL_LIBDIR})
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
set(CMAKE_INSTALL_RPATH "$ORIGIN")

# Everything the installation holds, and so everything `make demo` builds:
# the programs, libraries and data a user runs, without the tests and
# benchmarks.
add_custom_target(suite)

# qbk_install_programs(<targets...>): programs a user runs, into bin/. They
# find the libraries beside them in the build and in ../lib/qbk24 when
# installed.
function(qbk_install_programs)
  set_target_properties(${ARGN} PROPERTIES INSTALL_RPATH "$ORIGIN:$ORIGIN/${QBK_BIN_TO_LIBDIR}")
  install(TARGETS ${ARGN} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  add_dependencies(suite ${ARGN})
endfunction()

# qbk_install_libraries(<targets...>): libraries, and programs that only
# the suite starts, into lib/qbk24/.
function(qbk_install_libraries)
  install(TARGETS ${ARGN}
    RUNTIME DESTINATION ${QBK_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${QBK_INSTALL_LIBDIR})
  add_dependencies(suite ${ARGN})
endfunction()

# qbk_install_library_files(<custom target> <files...>): files a custom
# target makes in the build's bin/ (copies of programs), into lib/qbk24/.
function(qbk_install_library_files target)
  install(PROGRAMS ${ARGN} DESTINATION ${QBK_INSTALL_LIBDIR})
  add_dependencies(suite ${target})
endfunction()

# The manual pages are made from each program's --help and --version by
# help2man (the Debian package help2man, which scripts/deps.sh installs),
# with the sections every tool shares (docs/man-common.h2m).
find_program(QBK_HELP2MAN help2man REQUIRED)

# qbk_install_man_pages(<program> <what it does> ...): a page for each
# program, share/man/man1/<program>.1. The programs run while the suite is
# built, with a leak checker's report at their end turned off (a sanitizer
# build).
function(qbk_install_man_pages)
  set(folder ${PROJECT_BINARY_DIR}/man/man1)
  set(common ${PROJECT_SOURCE_DIR}/docs/man-common.h2m)
  set(pages)
  set(words ${ARGN})
  while(words)
    list(POP_FRONT words program description)
    set(page ${folder}/${program}.1)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
        ${QBK_HELP2MAN} --no-info --section=1 --name=${description} --include=${common} --output=${page}
        $<TARGET_FILE:${program}>
      DEPENDS ${program} ${common}
      COMMENT "Manual page of ${program}"
      VERBATIM)
    list(APPEND pages ${page})
  endwhile()
  add_custom_target(man-pages ALL DEPENDS ${pages})
  add_dependencies(suite man-pages)
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# Install layout and the Debian package.
#
# Everything the programs find beside themselves (codec library, sounds, manual, icon) lives
# in ${ORLAVONIX_PRIVATE_DIR}; the programs find the codec library through a run path of
# $ORIGIN, so the folder works wherever it is unpacked. bin/ holds relative links.

# Installs a program into the private folder, with a link to it in bin/.
function(orlavonix_install_program target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} RUNTIME DESTINATION ${ORLAVONIX_PRIVATE_DIR})
  install(CODE "
    set(_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${_bin}\")
    file(CREATE_LINK \"../${ORLAVONIX_PRIVATE_DIR}/${target}\" \"\${_bin}/${target}\" SYMBOLIC)
    message(STATUS \"Link: \${_bin}/${target} -> ../${ORLAVONIX_PRIVATE_DIR}/${target}\")")
endfunction()

set(_data ${CMAKE_SOURCE_DIR}/data)
install(DIRECTORY ${_data}/manual/ DESTINATION ${ORLAVONIX_PRIVATE_DIR}/manual)
install(FILES ${_data}/desktop/orlavonix.svg DESTINATION ${ORLAVONIX_PRIVATE_DIR}/icons)
install(FILES ${_data}/desktop/io.github.orlavonix.Orlavonix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_data}/desktop/io.github.orlavonix.Orlavonix.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_data}/desktop/orlavonix.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(_size 16 32 48 64 128 256)
  install(FILES ${_data}/desktop/orlavonix-${_size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
          RENAME orlavonix.png)
endforeach()

# Debian wants compressed manual pages and changelog, made reproducibly (no name, no time).
set(_gz ${CMAKE_BINARY_DIR}/package-gz)
set(_gz_files)
foreach(_page orlavonix.1 orlavonix-cli.1)
  add_custom_command(OUTPUT ${_gz}/${_page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_gz}
    COMMAND gzip -n -9 -c ${_data}/man/${_page} > ${_gz}/${_page}.gz
    DEPENDS ${_data}/man/${_page} VERBATIM)
  list(APPEND _gz_files ${_gz}/${_page}.gz)
  install(FILES ${_gz}/${_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_command(OUTPUT ${_gz}/changelog.Debian.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_gz}
  COMMAND gzip -n -9 -c ${_data}/debian/changelog > ${_gz}/changelog.Debian.gz
  DEPENDS ${_data}/debian/changelog VERBATIM)
list(APPEND _gz_files ${_gz}/changelog.Debian.gz)
add_custom_target(orlavonix_package_files ALL DEPENDS ${_gz_files})
install(FILES ${_gz}/changelog.Debian.gz ${_data}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orlavonix)
# Lintian findings that are explained rather than fixed; the reasons are in the file.
install(FILES ${_data}/debian/orlavonix.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME orlavonix)

# What the package holds, built without the tests and benchmarks; cpack then installs without
# building everything first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
add_custom_target(orlavonix_installables)
add_dependencies(orlavonix_installables orlavonix orlavonix-cli hvdi orlavonix_package_files)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orlavonix)
set(CPACK_PACKAGE_VENDOR "Orlavonix developers")
set(CPACK_PACKAGE_CONTACT "Orlavonix developers <developers@orlavonix.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "voice chat client for the desktop")
set(CPACK_PACKAGE_DESCRIPTION
  "Orlavonix talks with others on a voice chat server: push-to-talk or voice\nactivation, whispering to players and channels, a channel tree, event\nsounds, recording and server administration. It includes a console client\nfor scripts and a local command socket to drive a running copy.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# The Speex library is opened at run time, so no binary names it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libspeex1, libgsm1")
# The manual and web pages open in the first of a fixed list of browsers; a text browser in a
# terminal is the lightest of them. Spoken messages need the speech service and Qt's plugin for
# it, which no binary names.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "xterm, links | lynx, qt6-speech-speechd-plugin, speech-dispatcher")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://orlavonix.invalid/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_THREADS 1)
include(CPack)

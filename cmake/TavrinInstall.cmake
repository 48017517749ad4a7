# `cmake --install <build> --prefix <prefix>` lays out a program that runs
# from there: <prefix>/lib/tavrin holds the executable with its Resources,
# the sandbox tool and the stand-in engine beside it (the executable finds
# them from its own location, so <prefix>/bin/tavrin is only a link), and the
# desktop gets a menu entry and the icon in the hicolor theme.
include(GNUInstallDirs)
set(tavrin_home ${CMAKE_INSTALL_LIBDIR}/tavrin)

install(TARGETS tavrin tavrin-sandbox RUNTIME DESTINATION ${tavrin_home})
install(DIRECTORY ${PROJECT_BINARY_DIR}/Resources/ DESTINATION ${tavrin_home}/Resources)
install(DIRECTORY ${PROJECT_BINARY_DIR}/engine/ DESTINATION ${tavrin_home}/engine USE_SOURCE_PERMISSIONS)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tavrin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${PROJECT_BINARY_DIR}/Resources/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The app config beside the installed program names the installed engine and
# sandbox, and the link on PATH; both are made where the files land.
set(bin_dir ${CMAKE_INSTALL_BINDIR})
string(CONFIGURE [[
  set(home "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@tavrin_home@")
  set(installed "${CMAKE_INSTALL_PREFIX}/@tavrin_home@")
  file(WRITE "${home}/Resources/config.json"
       "{\"project_root\": \"${installed}/engine\", \"sandbox\": \"${installed}/tavrin-sandbox\", "
       "\"supports_mode\": true, \"supports_legacy_profiles\": false}\n")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@bin_dir@")
  file(CREATE_LINK "../@tavrin_home@/tavrin" "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@bin_dir@/tavrin" SYMBOLIC)
]] install_code @ONLY)
install(CODE "${install_code}")

# `cmake --install <build> --prefix <prefix>` lays out a program that runs
# from there as the build folder does: <prefix>/lib/tavrin holds the
# executable with the sandbox tool beside it and its Resources (the stand-in
# engine's bridge, the setup tool and its mirror), found from the
# executable's own location, so <prefix>/bin/tavrin is only a link. No app
# config: the program runs in the packaged layout. The desktop gets a menu
# entry and the icon in the hicolor theme.
include(GNUInstallDirs)
set(tavrin_home ${CMAKE_INSTALL_LIBDIR}/tavrin)

install(TARGETS tavrin tavrin-sandbox RUNTIME DESTINATION ${tavrin_home})
install(DIRECTORY ${PROJECT_BINARY_DIR}/Resources/ DESTINATION ${tavrin_home}/Resources)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tavrin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${PROJECT_BINARY_DIR}/Resources/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The link on PATH is made where the files land. An app config left by an
# earlier install would keep the program in the development layout.
set(bin_dir ${CMAKE_INSTALL_BINDIR})
string(CONFIGURE [[
  file(REMOVE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@tavrin_home@/Resources/config.json")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@bin_dir@")
  file(CREATE_LINK "../@tavrin_home@/tavrin" "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@bin_dir@/tavrin" SYMBOLIC)
]] install_code @ONLY)
install(CODE "${install_code}")

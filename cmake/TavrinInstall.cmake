# `cmake --install <build> --prefix <prefix>` lays out a program that runs
# from there as the build folder does: <prefix>/lib/tavrin holds the
# program (the `tavrin` front and the application it runs) with the sandbox
# tool beside it and its Resources (the stand-in engine's bridge, the setup
# tool and its mirror), found from the executable's own location, so
# <prefix>/bin/tavrin is only a link. No app
# config: the program runs in the packaged layout. The desktop gets a menu
# entry and the icon in the hicolor theme.
# Executables are installed stripped (a person runs them; the debug
# information stays in the build). Everything installed, the link included,
# is listed in <prefix>/lib/tavrin/installed-files, which
# <prefix>/lib/tavrin/uninstall reads to remove it again.
include(GNUInstallDirs)
set(tavrin_home ${CMAKE_INSTALL_LIBDIR}/tavrin)
set(bin_dir ${CMAKE_INSTALL_BINDIR})
set(share_dir ${CMAKE_INSTALL_DATADIR})
set(icons_source ${PROJECT_BINARY_DIR}/Resources/icons/hicolor)

option(TAVRIN_INSTALL_STRIPPED "Strip the executables cmake --install installs" ON)

# Before anything lands: strip unless the caller said otherwise, and note
# which of the folders the install writes into exist already, so an
# uninstall removes only the folders this install made.
if(TAVRIN_INSTALL_STRIPPED)
  install(CODE [[
  if(NOT DEFINED CMAKE_INSTALL_DO_STRIP)
    set(CMAKE_INSTALL_DO_STRIP 1)
  endif()
]])
endif()
string(CONFIGURE [[
  set(tavrin_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  file(GLOB_RECURSE icon_folders LIST_DIRECTORIES true RELATIVE "@icons_source@" "@icons_source@/*")
  set(tavrin_folders "@tavrin_home@" "@bin_dir@" "@share_dir@/applications" "@share_dir@/icons/hicolor")
  foreach(folder ${icon_folders})
    if(IS_DIRECTORY "@icons_source@/${folder}")
      list(APPEND tavrin_folders "@share_dir@/icons/hicolor/${folder}")
    endif()
  endforeach()
  # Every parent up to the prefix counts too.
  set(tavrin_candidates "")
  foreach(folder ${tavrin_folders})
    while(NOT folder STREQUAL "" AND NOT folder STREQUAL ".")
      list(APPEND tavrin_candidates "${folder}")
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES tavrin_candidates)
  set(tavrin_new_folders "")
  foreach(folder ${tavrin_candidates})
    if(NOT IS_DIRECTORY "${tavrin_root}/${folder}")
      list(APPEND tavrin_new_folders "${folder}")
    endif()
  endforeach()
]] install_start @ONLY)
install(CODE "${install_start}")

install(TARGETS tavrin tavrin-app tavrin-sandbox RUNTIME DESTINATION ${tavrin_home})
install(DIRECTORY ${PROJECT_BINARY_DIR}/Resources/ DESTINATION ${tavrin_home}/Resources)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tavrin.desktop DESTINATION ${share_dir}/applications)
install(DIRECTORY ${icons_source} DESTINATION ${share_dir}/icons)
configure_file(${CMAKE_CURRENT_LIST_DIR}/uninstall.sh.in ${PROJECT_BINARY_DIR}/install/uninstall @ONLY)
install(PROGRAMS ${PROJECT_BINARY_DIR}/install/uninstall DESTINATION ${tavrin_home})

# The link on PATH is made where the files land and is listed with the
# installed files; an app config left by an earlier install would keep the
# program in the development layout, so it goes. Last, the list itself:
# every file, then every folder this install made, relative to the prefix.
string(CONFIGURE [[
  set(home "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@tavrin_home@")
  file(REMOVE "${home}/Resources/config.json")
  set(link "${tavrin_root}/@bin_dir@/tavrin")
  file(MAKE_DIRECTORY "${tavrin_root}/@bin_dir@")
  file(REMOVE "${link}")
  file(CREATE_LINK "../@tavrin_home@/tavrin" "${link}" SYMBOLIC)
  message(STATUS "Installing: ${link}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")

  set(list_file "${home}/installed-files")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${list_file}")
  set(entries "")
  foreach(path ${CMAKE_INSTALL_MANIFEST_FILES})
    file(RELATIVE_PATH relative "${tavrin_root}" "${path}")
    string(APPEND entries "${relative}\n")
  endforeach()
  # The program's own folder and all below it, and any other folder made now.
  file(GLOB_RECURSE own_folders LIST_DIRECTORIES true RELATIVE "${tavrin_root}" "${home}/*")
  set(folders "@tavrin_home@" ${own_folders} ${tavrin_new_folders})
  list(REMOVE_DUPLICATES folders)
  foreach(folder ${folders})
    if(IS_DIRECTORY "${tavrin_root}/${folder}" AND NOT IS_SYMLINK "${tavrin_root}/${folder}")
      string(APPEND entries "${folder}/\n")
    endif()
  endforeach()
  file(WRITE "${list_file}" "${entries}")
]] install_end @ONLY)
install(CODE "${install_end}")

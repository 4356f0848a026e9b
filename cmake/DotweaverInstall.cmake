# Where `cmake --install` puts the command and the modules it loads, included
# by the top-level CMakeLists once the module target exists.
#
#   <prefix>/bin/dotweaver
#   <prefix>/lib/dotweaver/Dotweaver.so   (lib: GNUInstallDirs' libdir)
#
# On Windows the modules go beside the command. The command looks for its
# module beside itself first (the build tree, or a folder the files were
# copied into) and then at DOTWEAVER_MODULE_DIR_FROM_COMMAND, the modules'
# folder relative to the command's own folder, so an installed tree keeps
# working wherever it is moved. The command and its modules form the
# install component "command" (`cmake --install build --component command`).
include(GNUInstallDirs)

if(WIN32)
  set(DOTWEAVER_INSTALL_MODULEDIR ${CMAKE_INSTALL_BINDIR})
else()
  set(DOTWEAVER_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/dotweaver)
endif()
file(RELATIVE_PATH DOTWEAVER_MODULE_DIR_FROM_COMMAND
     ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${DOTWEAVER_INSTALL_MODULEDIR})
if(DOTWEAVER_MODULE_DIR_FROM_COMMAND STREQUAL "")
  set(DOTWEAVER_MODULE_DIR_FROM_COMMAND ".")
endif()

if(NOT APPLE)
  install(TARGETS Dotweaver
          LIBRARY DESTINATION ${DOTWEAVER_INSTALL_MODULEDIR} COMPONENT command
          RUNTIME DESTINATION ${DOTWEAVER_INSTALL_MODULEDIR} COMPONENT command)
endif()

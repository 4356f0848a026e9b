# macOS packaging (not built on the Linux machines this project builds on):
# the module becomes the bundle Dotweaver.plugin, with
#   Contents/MacOS/Dotweaver            the module, exporting EffectMain
#   Contents/Info.plist                 package type 'eFKT', signature 'FXTC'
#   Contents/Resources/Dotweaver.rsrc   the property list, resource 'PiPL' 16000
# Dotweaver.rsrc is written by pipl_gen in every build, so its content is
# tested on any machine; only the assembling below is macOS-only.

set_target_properties(Dotweaver PROPERTIES
  BUNDLE TRUE
  BUNDLE_EXTENSION plugin
  MACOSX_BUNDLE_INFO_PLIST ${CMAKE_SOURCE_DIR}/src/plugin/Info.plist.in
  MACOSX_BUNDLE_GUI_IDENTIFIER com.q4vx.dotweaver
  MACOSX_BUNDLE_BUNDLE_NAME Dotweaver
  MACOSX_BUNDLE_BUNDLE_VERSION ${PROJECT_VERSION}
  MACOSX_BUNDLE_SHORT_VERSION_STRING ${PROJECT_VERSION})
target_sources(Dotweaver PRIVATE ${DOTWEAVER_PIPL_MAC})
set_source_files_properties(${DOTWEAVER_PIPL_MAC} PROPERTIES
  GENERATED TRUE
  MACOSX_PACKAGE_LOCATION Resources)
add_dependencies(Dotweaver dotweaver_pipl)

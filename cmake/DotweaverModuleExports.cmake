# The host modules beside the plug-in (the frei0r filter, the GEGL
# operation), included by the top-level CMakeLists before their folders.
#
#   dotweaver_export_module(TARGET OUTPUT_NAME OUTPUT_DIR EXPORT_MAP)
#
# TARGET (a MODULE library) becomes OUTPUT_NAME.so in OUTPUT_DIR, a folder
# of its own where its host looks for modules, apart from the plug-in
# module. Its code is hidden by default and only the entry points that the
# linker version script EXPORT_MAP lists leave the module; a symbol left
# undefined fails the link (except under the sanitizers, whose run-time
# libraries the host process brings).
function(dotweaver_export_module target output_name output_dir export_map)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${output_name} PREFIX "" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${output_dir}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,--version-script=${export_map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${export_map})
  if(NOT DOTWEAVER_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

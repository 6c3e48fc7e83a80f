# A static Qt (the mingw-w64 SDK's) links its plugins into each program: Qt's defaults (the windows
# platform; the gif, ico and jpeg image formats) unless a program says otherwise, with the arguments of
# qt_import_plugins. With a shared Qt the plugins are loaded at run time and this does nothing.
function(kestrova_use_qt_plugins target)
  get_target_property(qt_type Qt6::Core TYPE)
  if(qt_type STREQUAL "STATIC_LIBRARY")
    qt_import_plugins(${target} ${ARGN})
  endif()
endfunction()

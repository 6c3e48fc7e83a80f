# Installing and packaging the program: `cmake --install` puts kestrova(.exe) and lol.ico side by side,
# and on Windows the Qt runtime (windeployqt) and the other DLLs it needs; CPack zips that folder.
if(NOT TARGET kestrova)
  return()
endif()

install(TARGETS kestrova RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/lol.ico DESTINATION .)

if(WIN32)
  # libcurl, OpenSSL for nothing but the tests' servers (not installed), zlib and the like from vcpkg.
  install(FILES $<TARGET_RUNTIME_DLLS:kestrova> DESTINATION .)
  get_target_property(_qmake Qt6::qmake IMPORTED_LOCATION)
  get_filename_component(_qt_bin "${_qmake}" DIRECTORY)
  find_program(KESTROVA_WINDEPLOYQT NAMES windeployqt windeployqt6 HINTS "${_qt_bin}" "${_qt_bin}/../tools/Qt6/bin")
  if(KESTROVA_WINDEPLOYQT)
    # The Qt DLLs, the platform plugin (qwindows) and the style plugins, beside the executable.
    install(CODE "
      execute_process(COMMAND \"${KESTROVA_WINDEPLOYQT}\" --release --no-translations --no-system-d3d-compiler
                              --no-opengl-sw --no-compiler-runtime --dir \"\${CMAKE_INSTALL_PREFIX}\"
                              \"\${CMAKE_INSTALL_PREFIX}/kestrova.exe\" COMMAND_ERROR_IS_FATAL ANY)")
  else()
    message(WARNING "windeployqt not found: the package will lack the Qt runtime")
  endif()
  # The Visual C++ runtime, so that a clean Windows 10 or 11 needs nothing else.
  set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
  include(InstallRequiredSystemLibraries)
endif()

set(CPACK_PACKAGE_NAME "Kestrova")
set(CPACK_PACKAGE_VENDOR "Kestrova")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ARAM bench companion for the League of Legends client")
if(WIN32)
  set(CPACK_GENERATOR "ZIP")
  set(CPACK_PACKAGE_FILE_NAME "Kestrova-${PROJECT_VERSION}-windows-x64")
else()
  set(CPACK_GENERATOR "TGZ")
  set(CPACK_PACKAGE_FILE_NAME "Kestrova-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}")
endif()
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)

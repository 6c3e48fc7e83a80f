# Installing and packaging the program: `cmake --install` puts kestrova(.exe) and lol.ico side by side;
# CPack zips that folder.
#   mingw-w64 (the release): one self-contained kestrova.exe, with the README and the licences that
#     static linking asks for.
#   MSVC with vcpkg: kestrova.exe beside every DLL it needs, the Qt plugins and the Visual C++ runtime.
if(NOT TARGET kestrova)
  return()
endif()

install(TARGETS kestrova RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/lol.ico DESTINATION .)

if(WIN32 AND MSVC)
  # The DLLs kestrova.exe loads, and theirs in turn, come from vcpkg's applocal step on install
  # (X_VCPKG_APPLOCAL_DEPS_INSTALL, set by the windows preset). windeployqt adds what Qt loads at run
  # time: the windows platform plugin, the styles and the image formats (lol.ico).
  find_program(KESTROVA_WINDEPLOYQT NAMES windeployqt windeployqt6
               HINTS "${QT6_INSTALL_PREFIX}/tools/Qt6/bin" "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
  if(KESTROVA_WINDEPLOYQT)
    install(CODE "
      execute_process(COMMAND \"${KESTROVA_WINDEPLOYQT}\" --release --no-translations --no-system-d3d-compiler
                              --no-opengl-sw --no-compiler-runtime --dir \"\${CMAKE_INSTALL_PREFIX}\"
                              \"\${CMAKE_INSTALL_PREFIX}/kestrova.exe\" COMMAND_ERROR_IS_FATAL ANY)")
  else()
    message(WARNING "windeployqt not found: the package will lack Qt's plugins")
  endif()
  # The Visual C++ runtime, so that a clean Windows 10 or 11 needs nothing else.
  set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
  include(InstallRequiredSystemLibraries)
elseif(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
  if(KESTROVA_WINDOWS_SDK AND EXISTS "${KESTROVA_WINDOWS_SDK}/licenses")
    install(DIRECTORY "${KESTROVA_WINDOWS_SDK}/licenses/" DESTINATION licenses)
  else()
    message(WARNING "The Windows SDK holds no licences: the package will lack them")
  endif()
endif()

# A package holds only the program: the tests need not be built for it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_STRIP_FILES ON)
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

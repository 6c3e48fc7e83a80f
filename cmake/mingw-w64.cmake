# Cross-compiling for 64-bit Windows with Debian's mingw-w64 toolchain, against the Windows SDK that
# scripts/windows-sdk makes (static Qt, libcurl with Schannel, OpenSSL, GoogleTest). Its folder comes
# from KESTROVA_WINDOWS_SDK, in the environment at the first configure and kept in the cache afterwards.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)  # std::thread and std::mutex need the posix flavour
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT KESTROVA_WINDOWS_SDK AND DEFINED ENV{KESTROVA_WINDOWS_SDK})
  set(KESTROVA_WINDOWS_SDK "$ENV{KESTROVA_WINDOWS_SDK}" CACHE PATH "The Windows SDK made by scripts/windows-sdk")
endif()
if(NOT KESTROVA_WINDOWS_SDK OR NOT EXISTS "${KESTROVA_WINDOWS_SDK}/SDK-INFO")
  message(FATAL_ERROR "No Windows SDK: run  export KESTROVA_WINDOWS_SDK=$(scripts/windows-sdk)  first")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTROVA_WINDOWS_SDK)

set(CMAKE_FIND_ROOT_PATH "${KESTROVA_WINDOWS_SDK}" /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Only the SDK's pkg-config files: the build machine's describe Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${KESTROVA_WINDOWS_SDK}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Qt's moc, rcc and uic are the build machine's own, of the same version as the SDK's Qt.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
set(OPENSSL_USE_STATIC_LIBS TRUE)

# One self-contained executable: the C++ runtime and winpthreads linked in, no DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

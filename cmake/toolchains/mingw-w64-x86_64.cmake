# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (posix threads: std::thread and
# std::mutex need them) against the dependency SDK that scripts/windows-sdk builds.
#
#   cmake -S . -B build-windows -G Ninja \
#       -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
#
# The SDK folder is VDR_WINDOWS_SDK (a cache variable or the environment variable), by default
# /var/cache/vandoria/windows-sdk; its prefix/ holds the Windows libraries and their CMake packages.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VDR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VDR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VDR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VDR_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VDR_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VDR_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

if(NOT VDR_WINDOWS_SDK)
    if(DEFINED ENV{VDR_WINDOWS_SDK})
        set(VDR_WINDOWS_SDK "$ENV{VDR_WINDOWS_SDK}")
    else()
        set(VDR_WINDOWS_SDK /var/cache/vandoria/windows-sdk)
    endif()
endif()
set(VDR_WINDOWS_SDK "${VDR_WINDOWS_SDK}" CACHE PATH "Dependency SDK built by scripts/windows-sdk")
# try_compile projects get the toolchain file again without the cache: pass the folder on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VDR_WINDOWS_SDK)

# Libraries, headers and packages come only from the MinGW runtime and the SDK, never from the
# Linux host; programs run during the build (moc, rcc, uic) are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${VDR_MINGW_TRIPLE} ${VDR_WINDOWS_SDK}/prefix)
set(CMAKE_PREFIX_PATH ${VDR_WINDOWS_SDK}/prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt for Windows is built against the host's Qt of the same version, whose tools serve the build.
if(NOT QT_HOST_PATH)
    set(QT_HOST_PATH /usr CACHE PATH "Host Qt (tools) prefix")
endif()
if(NOT QT_HOST_PATH_CMAKE_DIR)
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Host Qt CMake packages")
endif()

# pkg-config must not hand the host's Linux libraries to the cross build.
set(ENV{PKG_CONFIG_LIBDIR} "${VDR_WINDOWS_SDK}/prefix/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Cross-compiles the Qt-free spooler backend and the smoke tool into a Windows program and checks
# that it imports the spooler functions it is meant to call.
#   cmake -DCXX=... -DOBJDUMP=... -DSOURCE_DIR=... -DOUT=... -P check_spooler_build.cmake
foreach(var CXX OBJDUMP SOURCE_DIR OUT)
    if(NOT ${var})
        message(FATAL_ERROR "${var} is not set (install g++-mingw-w64-x86-64 with scripts/setup)")
    endif()
endforeach()

execute_process(
    COMMAND ${CXX} -std=c++20 -Wall -Wextra -Werror -O1 -I${SOURCE_DIR}
            ${SOURCE_DIR}/host/printing/windows/spooler_raw_print.cpp
            ${SOURCE_DIR}/tests/printing_windows/spooler_smoke.cpp
            -o ${OUT} -static -lwinspool
    RESULT_VARIABLE built)
if(NOT built EQUAL 0)
    message(FATAL_ERROR "the Windows spooler backend does not build with ${CXX}")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${OUT} OUTPUT_VARIABLE imports RESULT_VARIABLE dumped)
if(NOT dumped EQUAL 0)
    message(FATAL_ERROR "cannot read the imports of ${OUT}")
endif()
string(TOLOWER "${imports}" imports_lower)
if(NOT imports_lower MATCHES "winspool\\.drv")
    message(FATAL_ERROR "${OUT} does not import winspool.drv")
endif()
foreach(fn OpenPrinterW StartDocPrinterW StartPagePrinter WritePrinter EndPagePrinter EndDocPrinter ClosePrinter
        GetDefaultPrinterW EnumPrintersW)
    if(NOT imports MATCHES "[ \t]${fn}\n")
        message(FATAL_ERROR "${OUT} does not import ${fn}")
    endif()
endforeach()
message(STATUS "spooler backend builds for Windows: ${OUT}")

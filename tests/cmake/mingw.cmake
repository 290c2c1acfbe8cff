# The Windows spooler backend is cross-compiled with MinGW-w64 (it has no Qt, so the Qt-free part
# builds on its own), and the Qt adapter over it is compiled here too so a Linux build catches
# its mistakes.
if(NOT WIN32)
    find_program(VDR_MINGW_CXX x86_64-w64-mingw32-g++)
    find_program(VDR_MINGW_OBJDUMP x86_64-w64-mingw32-objdump)
    add_test(NAME printing_windows_spooler
        COMMAND ${CMAKE_COMMAND}
            -DCXX=${VDR_MINGW_CXX} -DOBJDUMP=${VDR_MINGW_OBJDUMP}
            -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DOUT=${CMAKE_CURRENT_BINARY_DIR}/spooler_smoke.exe
            -P ${CMAKE_CURRENT_SOURCE_DIR}/printing_windows/check_spooler_build.cmake)
    set_tests_properties(printing_windows_spooler PROPERTIES LABELS printing)

    add_library(vdr_windows_printer_check OBJECT ${PROJECT_SOURCE_DIR}/host/printing/windows/windows_printer.cpp)
    target_include_directories(vdr_windows_printer_check PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(vdr_windows_printer_check PRIVATE Qt6::Core)
endif()

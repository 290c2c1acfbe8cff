# The icon-name check reads the sources, to find every icon name the code writes as a literal.
if(TARGET vdr_unit_tests)
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/unit/icon_names_test.cpp
        PROPERTIES COMPILE_DEFINITIONS "VDR_SOURCE_DIR=\"${PROJECT_SOURCE_DIR}\"")
endif()

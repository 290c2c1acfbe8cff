# Every C++ file of the tree follows the checked-in .clang-format (clang-format 14, as in
# scripts/setup: another major version formats differently).
find_program(VDR_CLANG_FORMAT NAMES clang-format-14 clang-format)
add_test(NAME format
    COMMAND ${CMAKE_COMMAND} -DCLANG_FORMAT=${VDR_CLANG_FORMAT} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/format/check_format.cmake)
set_tests_properties(format PROPERTIES LABELS format)

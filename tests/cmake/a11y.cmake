# The real program driven through its accessibility tree (AT-SPI), as automation and screen
# readers see it, against erp-sim on the build's loopback testing origin. Skipped in builds whose
# testing origin is not a loopback http:// address the sim can take.
if(VDR_TEST_ORIGIN MATCHES "^http://127\\.0\\.0\\.1:([0-9]+)$" AND TARGET vandoria AND TARGET erp-sim)
    add_test(NAME a11y COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/a11y/run.sh ${CMAKE_BINARY_DIR} ${CMAKE_MATCH_1})
    # RUN_SERIAL: it owns the testing origin's port for its run.
    set_tests_properties(a11y PROPERTIES LABELS a11y TIMEOUT 420 RUN_SERIAL TRUE)
endif()

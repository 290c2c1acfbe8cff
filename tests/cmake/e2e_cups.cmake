# The checkout's end-to-end tests read the receipts a real CUPS queue received, so the e2e suite
# carries the printing suite's private scheduler.
if(TARGET vdr_e2e_tests)
    target_sources(vdr_e2e_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/printing/cups_harness.cpp)
    target_include_directories(vdr_e2e_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/printing)
endif()

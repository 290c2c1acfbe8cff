# The soak (tests/soak): sales, payments, held sales, register closes, purchases and transfers
# against two erp-sims in bad weather, with server switches and the client killed mid-pass; it
# reckons lost, doubled and misrouted items from the servers' own records. scripts/soak runs it
# long; the test command runs a short one.
if(TARGET erp-sim)
    file(GLOB VDR_SOAK_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/soak/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/soak/*.h)
    add_executable(vdr_soak ${VDR_SOAK_SOURCES})
    target_link_libraries(vdr_soak PRIVATE vdr_test_support)
    add_dependencies(vdr_soak erp-sim)
    add_test(NAME soak COMMAND vdr_soak --n 60 --kills 3 --seed 11)
    set_tests_properties(soak PROPERTIES LABELS "reliability;soak" TIMEOUT 900 RUN_SERIAL TRUE
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=vdr.*=false")
endif()

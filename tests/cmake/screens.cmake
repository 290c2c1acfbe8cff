# The screenshot tour (tests/screens): the real screens offscreen against erp-sim, one PNG each
# under build/screens/. `scripts/screens` runs it; so does `ctest -L screens`.
file(GLOB VDR_SCREEN_TOUR CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/screens/*.cpp)
if(VDR_SCREEN_TOUR)
    add_executable(vdr_screens_tour ${VDR_SCREEN_TOUR})
    target_link_libraries(vdr_screens_tour PRIVATE vdr_test_main)
    if(TARGET erp-sim)
        add_dependencies(vdr_screens_tour erp-sim)
    endif()
    add_test(NAME screens COMMAND vdr_screens_tour)
    set_tests_properties(screens PROPERTIES LABELS screens TIMEOUT 600
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=vdr.*=false;VDR_SCREENS_DIR=${CMAKE_BINARY_DIR}/screens")
endif()

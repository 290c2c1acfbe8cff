# Reliability runs against erp-sim with real files. The crash test starts this same binary again
# as the program's run (a hidden test selected with --gtest_filter and VDR_SYNC_CHILD_* variables),
# so nothing else needs registering; the soak is bounded in time by itself.
if(TEST reliability)
    set_tests_properties(reliability PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE)
endif()

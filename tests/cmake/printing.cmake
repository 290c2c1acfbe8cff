# The printing suite starts its own cupsd; a scheduler that never answers must not eat CI's budget.
if(TEST printing)
    set_tests_properties(printing PROPERTIES TIMEOUT 300)
endif()

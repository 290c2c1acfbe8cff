# Validates the two ERP origins at configure time so a bad build setting fails early.
function(vdr_check_origins)
    foreach(var VDR_PROD_ORIGIN VDR_TEST_ORIGIN)
        set(origin "${${var}}")
        if(origin MATCHES "/$")
            message(FATAL_ERROR "${var} must not end with a slash: ${origin}")
        endif()
        if(origin MATCHES "^https://[^/]+$")
            continue()
        endif()
        if(var STREQUAL "VDR_TEST_ORIGIN" AND VDR_DEVELOPMENT_BUILD
           AND origin MATCHES "^http://(127\\.0\\.0\\.1|localhost):[0-9]+$")
            continue()
        endif()
        message(FATAL_ERROR "${var} must be an https origin (a loopback http origin is accepted only "
                            "as the testing origin of a development build): ${origin}")
    endforeach()
endfunction()

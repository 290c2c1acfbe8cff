# ErpSimProcess (tests/support) talks to erp-sim's control API with cpp-httplib's client.
find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::CPP_HTTPLIB)
    pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
target_link_libraries(vdr_test_support PUBLIC PkgConfig::CPP_HTTPLIB)

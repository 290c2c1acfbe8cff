# Fails when a C++ file of the tree differs from the checked-in .clang-format.
#   cmake -DCLANG_FORMAT=... -DSOURCE_DIR=... -P check_format.cmake
if(NOT CLANG_FORMAT)
    message(FATAL_ERROR "clang-format is not installed (scripts/setup installs it)")
endif()

set(files)
foreach(dir host src tests bench tools)
    file(GLOB_RECURSE found ${SOURCE_DIR}/${dir}/*.cpp ${SOURCE_DIR}/${dir}/*.h)
    list(APPEND files ${found})
endforeach()
list(SORT files)

execute_process(
    COMMAND ${CLANG_FORMAT} --dry-run --Werror --style=file ${files}
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE result
    ERROR_VARIABLE report)
if(NOT result EQUAL 0)
    string(REGEX MATCHALL "[^\n:]+\\.(cpp|h):[0-9]+:[0-9]+: error" hits "${report}")
    set(differing)
    foreach(hit ${hits})
        string(REGEX REPLACE ":[0-9]+:[0-9]+: error$" "" path "${hit}")
        file(RELATIVE_PATH path ${SOURCE_DIR} ${path})
        list(APPEND differing ${path})
    endforeach()
    list(REMOVE_DUPLICATES differing)
    list(JOIN differing "\n  " listed)
    message(FATAL_ERROR "These files differ from .clang-format (fix with `clang-format -i FILE`):\n  ${listed}")
endif()
list(LENGTH files count)
message(STATUS "${count} files follow .clang-format")

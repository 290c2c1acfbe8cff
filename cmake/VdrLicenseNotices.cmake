# Install-time step: copies the Debian copyright file of each package whose library the executable
# links directly, and of the packages of the files built into it, as <package>.copyright.
#   needs VDR_EXECUTABLE, VDR_EMBEDDED_FILES (a list) and VDR_NOTICES_DIR (relative to the prefix)
cmake_policy(VERSION 3.25) # install scripts start with no policies set
find_program(VDR_OBJDUMP NAMES objdump)
find_program(VDR_DPKG_QUERY NAMES dpkg-query)
if(NOT VDR_OBJDUMP OR NOT VDR_DPKG_QUERY)
    message(FATAL_ERROR "objdump and dpkg-query are needed to collect the licence notices")
endif()

execute_process(COMMAND ${VDR_OBJDUMP} -p ${VDR_EXECUTABLE} OUTPUT_VARIABLE dump COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${dump}")
list(TRANSFORM needed REPLACE "NEEDED +" "")
file(GET_RUNTIME_DEPENDENCIES EXECUTABLES ${VDR_EXECUTABLE} RESOLVED_DEPENDENCIES_VAR resolved)

# The files to trace to a package: the directly linked libraries, then the embedded ones.
set(files)
foreach(path ${resolved})
    get_filename_component(name ${path} NAME)
    if(name IN_LIST needed)
        file(REAL_PATH ${path} real)
        list(APPEND files ${real})
    endif()
endforeach()
list(APPEND files ${VDR_EMBEDDED_FILES})

set(packages)
foreach(path ${files})
    execute_process(COMMAND ${VDR_DPKG_QUERY} -S ${path} OUTPUT_VARIABLE owner RESULT_VARIABLE rc ERROR_QUIET)
    if(NOT rc EQUAL 0)
        # /lib and /usr/lib are the same folder on Debian 12; dpkg knows one spelling only.
        string(REGEX REPLACE "^/usr/lib/" "/lib/" other ${path})
        execute_process(COMMAND ${VDR_DPKG_QUERY} -S ${other} OUTPUT_VARIABLE owner RESULT_VARIABLE rc ERROR_QUIET)
    endif()
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "no Debian package owns ${path}: its licence notice cannot be found")
    endif()
    string(REGEX REPLACE ":.*" "" package "${owner}")
    string(REGEX REPLACE ":[a-z0-9]+$" "" package "${package}") # drop the architecture qualifier
    list(APPEND packages ${package})
endforeach()
list(REMOVE_DUPLICATES packages)
list(SORT packages)

set(index "Licence notices of the libraries and fonts Vandoria uses, one file per Debian package:\n")
foreach(package ${packages})
    set(notice /usr/share/doc/${package}/copyright)
    if(NOT EXISTS ${notice})
        message(FATAL_ERROR "${package} has no ${notice}")
    endif()
    file(INSTALL ${notice} DESTINATION "${CMAKE_INSTALL_PREFIX}/${VDR_NOTICES_DIR}" RENAME ${package}.copyright)
    string(APPEND index "  ${package}\n")
endforeach()
file(WRITE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${VDR_NOTICES_DIR}/README" "${index}")

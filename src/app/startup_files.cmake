# Writes OUTPUT, a C++ header listing the files that loading PROGRAM and PLUGINS reads (ldd), in
# the loader's order and each once: the libraries the program needs, then Qt's platform plugin and
# the libraries it adds. The launcher reads them ahead of the loader; the program's own library
# it finds itself, since the build tree's path is not the installed one. Where ldd fails, only
# the plugins are listed.
#   cmake -DOUTPUT=startup_files.h -DPROGRAM=libvantiro.so "-DPLUGINS=a.so;b.so" -P startup_files.cmake
set(files)
foreach(object IN LISTS PROGRAM PLUGINS)
    if(NOT object STREQUAL PROGRAM)
        list(APPEND files "${object}")
    endif()
    execute_process(COMMAND ldd "${object}" OUTPUT_VARIABLE listing RESULT_VARIABLE failed
        ERROR_QUIET)
    if(failed)
        continue()
    endif()
    string(REPLACE "\n" ";" lines "${listing}")
    foreach(line IN LISTS lines)
        if(line MATCHES "=> (/[^ ]+) \\(0x")
            list(APPEND files "${CMAKE_MATCH_1}")
        endif()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES files)
set(text "// Made by the build (src/app/startup_files.cmake): the files the program's start reads.\n")
string(APPEND text "#pragma once\n\nconstexpr const char* kStartupFiles[] = {\n")
foreach(file IN LISTS files)
    string(APPEND text "    \"${file}\",\n")
endforeach()
# Ends with a null, so that an empty list is still an array.
string(APPEND text "    nullptr,\n};\n")
# Rewritten only when it changes, so that the launcher is not rebuilt with every link.
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
    file(WRITE "${OUTPUT}" "${text}")
endif()

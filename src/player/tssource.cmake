# Reading recordings for the demuxer: plain C++ and POSIX, no libmpv.
add_library(vantiro_tssource STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ts_source.cpp)
target_include_directories(vantiro_tssource PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vantiro_tssource PRIVATE vantiro_warnings)

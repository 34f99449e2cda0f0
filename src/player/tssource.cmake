# Reading recordings for the demuxer: plain C++ and POSIX, no libmpv.
add_library(vantiro_tssource STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ts_analyzer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ts_clock_rule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ts_packet.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ts_packet_walker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ts_program_map.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ts_rewriter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ts_section.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ts_source.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ts_timeline.cpp)
target_include_directories(vantiro_tssource PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vantiro_tssource PRIVATE vantiro_warnings)

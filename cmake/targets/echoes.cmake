# The synthetic radar echoes (tools/radarsim/EchoSamples): radarsim --echoes, streamsim
# --echoes and the examples' tests draw the same scene from this one library.
add_library(radarsim_echoes STATIC ${CMAKE_SOURCE_DIR}/tools/radarsim/EchoSamples.cpp)
target_include_directories(radarsim_echoes PUBLIC ${CMAKE_SOURCE_DIR}/tools/radarsim)

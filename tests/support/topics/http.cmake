# A loopback HTTP server that records requests, for tests of the network clients.
target_sources(orvel_testsupport PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../RecordingHttpServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../RecordingHttpServer.h
)
target_link_libraries(orvel_testsupport PUBLIC Qt6::Network)

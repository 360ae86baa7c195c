target_sources(orvel_support PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../EmailWhitelist.cpp ${CMAKE_CURRENT_LIST_DIR}/../EmailWhitelist.h
)

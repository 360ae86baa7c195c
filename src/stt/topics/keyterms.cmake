target_sources(orvel_stt PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../STTKeytermPolicy.cpp ${CMAKE_CURRENT_LIST_DIR}/../STTKeytermPolicy.h
)

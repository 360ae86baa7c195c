# Cloud recognition and polish against the backend's hosted routes.
target_sources(orvel_stt PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../BlockedBySecureInput.h
  ${CMAKE_CURRENT_LIST_DIR}/../CloudServices.h
  ${CMAKE_CURRENT_LIST_DIR}/../DeadlineRace.cpp ${CMAKE_CURRENT_LIST_DIR}/../DeadlineRace.h
  ${CMAKE_CURRENT_LIST_DIR}/../GrokPolish.cpp ${CMAKE_CURRENT_LIST_DIR}/../GrokPolish.h
  ${CMAKE_CURRENT_LIST_DIR}/../GrokSTTSession.cpp ${CMAKE_CURRENT_LIST_DIR}/../GrokSTTSession.h
  ${CMAKE_CURRENT_LIST_DIR}/../GrokSTTSessionUpload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../GrokTransport.cpp ${CMAKE_CURRENT_LIST_DIR}/../GrokTransport.h
  ${CMAKE_CURRENT_LIST_DIR}/../PolishFailure.cpp ${CMAKE_CURRENT_LIST_DIR}/../PolishFailure.h
  ${CMAKE_CURRENT_LIST_DIR}/../SttFailure.cpp ${CMAKE_CURRENT_LIST_DIR}/../SttFailure.h
  ${CMAKE_CURRENT_LIST_DIR}/../TaskCancelled.h
)

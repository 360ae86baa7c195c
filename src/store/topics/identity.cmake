# Install and account identities: keychain items and the hosted-request headers.
target_sources(orvel_store PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../AccountIdentity.cpp ${CMAKE_CURRENT_LIST_DIR}/../AccountIdentity.h
  ${CMAKE_CURRENT_LIST_DIR}/../InstallIdentity.cpp ${CMAKE_CURRENT_LIST_DIR}/../InstallIdentity.h
)
target_link_libraries(orvel_store PUBLIC Qt6::Network QCoro6::Network)

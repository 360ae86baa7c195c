# Keychain port: generic secrets by service and account.
target_sources(orvel_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../Keychain.h)

pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_sources(orvel_platform_linux PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../linux/SecretServiceKeychain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../linux/SecretServiceKeychain.h
)
target_link_libraries(orvel_platform_linux PRIVATE PkgConfig::LIBSECRET)

target_sources(orvel_platform_fake PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../fake/FakeKeychain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../fake/FakeKeychain.h
)

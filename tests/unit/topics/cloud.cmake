# Cloud recognition, polish, install identity and the keychain port.
orvel_add_test(TestInstallIdentity SOURCES TestInstallIdentity.cpp
  LIBS orvel_store orvel_platform_fake orvel_platform_linux LABELS unit)
orvel_add_test(TestSecretServiceUnavailable SOURCES TestSecretServiceUnavailable.cpp
  LIBS orvel_platform_linux LABELS unit)

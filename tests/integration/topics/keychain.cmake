orvel_add_test(TestSecretServiceKeychain SOURCES TestSecretServiceKeychain.cpp
  LIBS orvel_platform_linux LABELS integration TIMEOUT 60)

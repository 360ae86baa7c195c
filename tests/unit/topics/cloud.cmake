# Cloud recognition, polish, install identity and the keychain port.
orvel_add_test(TestInstallIdentity SOURCES TestInstallIdentity.cpp
  LIBS orvel_store orvel_platform_fake orvel_platform_linux LABELS unit)
orvel_add_test(TestSecretServiceUnavailable SOURCES TestSecretServiceUnavailable.cpp
  LIBS orvel_platform_linux LABELS unit)
orvel_add_test(TestDeadlineRace SOURCES TestDeadlineRace.cpp
  LIBS orvel_stt orvel_platform_fake LABELS unit)
orvel_add_test(TestSpeechUpload SOURCES TestSpeechUpload.cpp CloudFixture.h
  LIBS orvel_stt orvel_platform_fake orvel_platform_linux LABELS unit)
orvel_add_test(TestGrokSTTSession SOURCES TestGrokSTTSession.cpp CloudFixture.h
  LIBS orvel_stt orvel_platform_fake orvel_platform_linux LABELS unit)
orvel_add_test(TestGrokPolish SOURCES TestGrokPolish.cpp CloudFixture.h
  LIBS orvel_stt orvel_platform_fake orvel_platform_linux LABELS unit)

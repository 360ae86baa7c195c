orvel_add_test(TestAudioArchive SOURCES TestAudioArchive.cpp LIBS orvel_store LABELS unit)
orvel_add_test(TestAudioArchiveLive SOURCES TestAudioArchiveLive.cpp LIBS orvel_store LABELS unit)
orvel_add_test(TestMicFanout SOURCES TestMicFanout.cpp LIBS orvel_stt LABELS unit)
orvel_add_test(TestAudioResampler SOURCES TestAudioResampler.cpp LIBS orvel_platform LABELS unit)
orvel_add_test(TestMicCapture SOURCES TestMicCapture.cpp LIBS orvel_capture orvel_platform_fake LABELS unit)
orvel_add_test(TestOnDeviceRecognition SOURCES TestOnDeviceRecognition.cpp
  LIBS orvel_stt orvel_platform_fake LABELS unit)
orvel_add_test(TestPocketsphinx SOURCES TestPocketsphinx.cpp
  LIBS orvel_stt orvel_platform_linux orvel_platform_fake LABELS unit)

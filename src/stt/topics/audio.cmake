# Microphone fan-out, PCM-to-float conversion and on-device recognition.
target_sources(orvel_stt PRIVATE
  AppleSpeechSession.cpp AppleSpeechSession.h
  MicFanout.cpp MicFanout.h
  OfflineSpeech.cpp OfflineSpeech.h
)

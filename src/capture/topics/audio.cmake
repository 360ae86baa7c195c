# Microphone capture as 16 kHz mono 16-bit PCM.
target_sources(orvel_capture PRIVATE
  MicCapture.cpp MicCapture.h
)

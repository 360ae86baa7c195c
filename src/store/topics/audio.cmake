# The audio archive: WAV files and the crash-safe live file.
target_sources(orvel_store PRIVATE
  AtomicFile.cpp AtomicFile.h
  AudioArchive.cpp AudioArchive.h
)

# Microphone, on-device recognition and secure-input ports; float audio and resampling.
target_sources(orvel_platform PRIVATE
  AudioBuffer.cpp AudioBuffer.h
  AudioResampler.cpp AudioResampler.h
  Microphone.h
  OnDeviceRecognizer.h
  SecureInput.h
)

target_sources(orvel_platform_linux PRIVATE
  linux/PocketsphinxRecognizer.cpp linux/PocketsphinxRecognizer.h
  linux/QtMicrophone.cpp linux/QtMicrophone.h
)
pkg_check_modules(ORVEL_PS REQUIRED pocketsphinx)
pkg_get_variable(ORVEL_POCKETSPHINX_MODELS pocketsphinx modeldir)
# Debian's pocketsphinx.pc names an include folder that does not exist; keep those that do.
set(_ps_includes "")
foreach(_dir IN LISTS ORVEL_PS_INCLUDE_DIRS)
  if(IS_DIRECTORY "${_dir}")
    list(APPEND _ps_includes "${_dir}")
  endif()
endforeach()
target_include_directories(orvel_platform_linux SYSTEM PRIVATE ${_ps_includes})
target_compile_definitions(orvel_platform_linux PRIVATE
  ORVEL_POCKETSPHINX_MODEL_DIR="${ORVEL_POCKETSPHINX_MODELS}/en-us")
target_link_libraries(orvel_platform_linux PUBLIC Qt6::Multimedia PRIVATE ${ORVEL_PS_LINK_LIBRARIES})

target_sources(orvel_platform_fake PRIVATE
  fake/FakeMicrophone.cpp fake/FakeMicrophone.h
  fake/FakeOnDeviceRecognizer.cpp fake/FakeOnDeviceRecognizer.h
  fake/FakeSecureInput.h
)

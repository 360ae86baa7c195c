# Finds pocketsphinx through pkg-config and provides Pocketsphinx::Pocketsphinx and
# POCKETSPHINX_MODEL_DIR (the folder of the installed acoustic models).
#
# Debian's pocketsphinx.pc names an include folder that does not exist; only those that do
# are kept, so that the compiler is never pointed at a missing folder.
find_package(PkgConfig REQUIRED)
pkg_check_modules(_PS QUIET pocketsphinx)
if(_PS_FOUND)
  pkg_get_variable(POCKETSPHINX_MODEL_DIR pocketsphinx modeldir)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Pocketsphinx
  REQUIRED_VARS _PS_LINK_LIBRARIES POCKETSPHINX_MODEL_DIR
  VERSION_VAR _PS_VERSION)

if(Pocketsphinx_FOUND AND NOT TARGET Pocketsphinx::Pocketsphinx)
  set(_ps_includes "")
  foreach(_dir IN LISTS _PS_INCLUDE_DIRS)
    if(IS_DIRECTORY "${_dir}")
      list(APPEND _ps_includes "${_dir}")
    endif()
  endforeach()
  add_library(Pocketsphinx::Pocketsphinx INTERFACE IMPORTED)
  set_target_properties(Pocketsphinx::Pocketsphinx PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_ps_includes}"
    INTERFACE_LINK_LIBRARIES "${_PS_LINK_LIBRARIES}")
endif()

# Finds pocketsphinx through pkg-config and provides Pocketsphinx::Pocketsphinx,
# Pocketsphinx::Headers (its headers alone, for code that loads the library at run time),
# POCKETSPHINX_LIBRARY_SONAME (the name to load it by) and POCKETSPHINX_MODEL_DIR (the folder
# of the installed acoustic models).
#
# Debian's pocketsphinx.pc names an include folder that does not exist; only those that do
# are kept, so that the compiler is never pointed at a missing folder.
find_package(PkgConfig REQUIRED)
pkg_check_modules(_PS QUIET pocketsphinx)
if(_PS_FOUND)
  pkg_get_variable(POCKETSPHINX_MODEL_DIR pocketsphinx modeldir)
endif()

# The versioned name the linker would record (libpocketsphinx.so.3), from the file the
# development link points at; the file's own path where its name has no major version.
foreach(_lib IN LISTS _PS_LINK_LIBRARIES)
  get_filename_component(_name "${_lib}" NAME)
  if(_name MATCHES "^libpocketsphinx\\.so")
    file(REAL_PATH "${_lib}" _real)
    get_filename_component(_real_name "${_real}" NAME)
    if(_real_name MATCHES "^(libpocketsphinx\\.so\\.[0-9]+)")
      set(POCKETSPHINX_LIBRARY_SONAME "${CMAKE_MATCH_1}")
    else()
      set(POCKETSPHINX_LIBRARY_SONAME "${_real}")
    endif()
  endif()
endforeach()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Pocketsphinx
  REQUIRED_VARS _PS_LINK_LIBRARIES POCKETSPHINX_MODEL_DIR POCKETSPHINX_LIBRARY_SONAME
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
  add_library(Pocketsphinx::Headers INTERFACE IMPORTED)
  set_target_properties(Pocketsphinx::Headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_ps_includes}")
endif()

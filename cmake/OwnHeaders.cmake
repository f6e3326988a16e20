# Each library shows what links it only its own folder's headers, under the folder's name
# ("archive/ZipWriter.h"): the build tree holds include/<folder>/<folder> as a link to the folder.
# A header of a library not linked cannot be found, so an include against the layers (archive/
# reaching up into app/, a shipped tool into the tests' helpers) does not compile.
function(vitrano_own_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# Each library shows what links it only its own folder's public headers, under the folder's name
# ("archive/ZipWriter.h"). The build tree holds, for each library, an include root of its own,
# include/<root>/<folder>/, with one link per header found directly in the folder: nothing below it
# (tests/, tools/, bench/, fuzz/, the systems' and desktops' folders of platform/) and nothing of
# another folder. A header of a library not linked cannot be found, so an include against the
# layers (archive/ reaching up into app/, a shipped tool into the tests' helpers, a library into
# platform/linux/) does not compile. The links follow the headers: a header added to the folder
# shows up at the next build (the folder is globbed again), one removed goes.
#
#   vitrano_own_headers(<target> <folder> [ROOT <name>] [ONLY <header>...] [EXCEPT <header>...])
#
# <folder> is the folder's path in the sources ("archive", "archive/tests", "platform/linux"), which
# is also how an include names it. ROOT names the include root (by default the folder, its slashes
# as dashes), for two targets that each show part of one folder; ONLY and EXCEPT pick the headers
# shown. The root is the target's public one (its interface one for an INTERFACE library).
function(vitrano_own_headers target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "ROOT" "ONLY;EXCEPT")
  if(arg_ROOT)
    set(name ${arg_ROOT})
  else()
    string(REPLACE "/" "-" name ${folder})
  endif()
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  set(links ${root}/${folder})
  set(sources ${PROJECT_SOURCE_DIR}/${folder})

  # A build tree of before held a link to the whole folder here: only the link goes (before anything
  # is made through it, which would land in the sources).
  set(path ${root})
  string(REPLACE "/" ";" steps ${folder})
  foreach(step IN LISTS steps)
    set(path ${path}/${step})
    if(IS_SYMLINK ${path})
      file(REMOVE ${path})
    endif()
  endforeach()
  file(MAKE_DIRECTORY ${links})

  if(arg_ONLY)
    set(headers ${arg_ONLY})
  else()
    file(GLOB headers CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE ${sources} ${sources}/*.h)
    if(arg_EXCEPT)
      list(REMOVE_ITEM headers ${arg_EXCEPT})
    endif()
  endif()

  file(GLOB present LIST_DIRECTORIES true RELATIVE ${links} ${links}/*)
  foreach(header IN LISTS present)
    if(NOT header IN_LIST headers)
      file(REMOVE ${links}/${header})
    endif()
  endforeach()
  foreach(header IN LISTS headers)
    if(NOT EXISTS ${sources}/${header})
      message(FATAL_ERROR "vitrano_own_headers(${target}): no header ${folder}/${header}")
    endif()
    if(NOT IS_SYMLINK ${links}/${header})
      file(CREATE_LINK ${sources}/${header} ${links}/${header} SYMBOLIC)
    endif()
  endforeach()

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# An include that names a file beside the including one through a folder ("../app/Backup.h",
# "./x.h", "tests/ZipReading.h" in archive/) is found by the compiler before any include root, so
# the roots cannot refuse it: cmake/CheckIncludes.cmake does, at every build where a source changed
# (the target vitrano_include_check, part of all).
function(vitrano_check_includes)
  set(folders app archive bench config crm ftp installer net platform restore schedule store tests tools)
  set(patterns)
  foreach(folder IN LISTS folders)
    list(APPEND patterns ${PROJECT_SOURCE_DIR}/${folder}/*.h ${PROJECT_SOURCE_DIR}/${folder}/*.hpp
                         ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.c)
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS LIST_DIRECTORIES false ${patterns})
  set(stamp ${CMAKE_BINARY_DIR}/includes-checked.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    COMMENT "Checking that no include names a file by its place beside the including one"
    VERBATIM)
  add_custom_target(vitrano_include_check ALL DEPENDS ${stamp})
endfunction()

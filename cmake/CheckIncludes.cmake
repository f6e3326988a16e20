# Refuses an include that names a file by its place beside the including one:
#
#   cmake -DSOURCE_DIR=<sources> -P cmake/CheckIncludes.cmake                 # every source file
#   cmake -DSOURCE_DIR=<sources> "-DFILES=<file>;<file>" -P cmake/CheckIncludes.cmake   # those only
#
# The compiler looks for a quoted include in the including file's own folder before any include
# root, so "../app/Backup.h" from archive/, or "tests/ZipReading.h" from archive/ZipWriter.cpp,
# would compile whatever the library links. Allowed are a file of the same folder by its bare name
# ("CrmTestDatabase.h" in crm/tests/) and every include through a root ("archive/ZipWriter.h",
# "tests/support/FakeClock.h"); refused are "./" and "../" anywhere in the name and a name with a
# folder that resolves beside the including file. Fails naming each such include.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckIncludes.cmake needs -DSOURCE_DIR=<the project's sources>")
endif()
if(NOT FILES)
  set(folders app archive bench config crm ftp installer net platform restore schedule store tests tools)
  set(patterns)
  foreach(folder IN LISTS folders)
    list(APPEND patterns ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.hpp
                         ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.c)
  endforeach()
  file(GLOB_RECURSE FILES LIST_DIRECTORIES false ${patterns})
endif()

set(refused)
foreach(file IN LISTS FILES)
  get_filename_component(folder ${file} DIRECTORY)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" name "${line}")
    if(name MATCHES "(^|/)\\.\\.?/")
      list(APPEND refused "${file}: #include \"${name}\" (a path relative to the including file)")
    elseif(name MATCHES "/" AND EXISTS ${folder}/${name})
      list(APPEND refused "${file}: #include \"${name}\" (found beside the including file, not through an include root)")
    endif()
  endforeach()
endforeach()

if(refused)
  list(JOIN refused "\n  " text)
  message(FATAL_ERROR "Includes that bypass the layers' include roots:\n  ${text}")
endif()

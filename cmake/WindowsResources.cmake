# A shipped Windows program's resources (cmake/windows/): its file properties with the version of
# project(), the agent's icon in the tray's blue look, and the manifest (run as the invoker, Windows
# 10 and 11, long paths).

# The icon file, drawn once by a tool built for this machine from the same pixels the tray shows.
set(VITRANO_ICON_FILE ${CMAKE_BINARY_DIR}/BackupVitrano.ico)
if(NOT TARGET vitrano_icon_file)
  find_program(VITRANO_HOST_CXX NAMES g++ c++ REQUIRED)
  set(icon_tool ${CMAKE_BINARY_DIR}/make-icon-file)
  add_custom_command(
    OUTPUT ${VITRANO_ICON_FILE}
    COMMAND ${VITRANO_HOST_CXX} -std=c++20 -O2 -I${CMAKE_BINARY_DIR}/include/platform
            -I${CMAKE_BINARY_DIR}/include/desktop-api -I${CMAKE_BINARY_DIR}/include/platform-win32 -MD -MF ${icon_tool}.d
            -MT ${VITRANO_ICON_FILE} ${CMAKE_CURRENT_LIST_DIR}/windows/MakeIconFile.cpp -o ${icon_tool}
    COMMAND ${icon_tool} ${VITRANO_ICON_FILE}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/windows/MakeIconFile.cpp
    DEPFILE ${icon_tool}.d
    COMMENT "Drawing BackupVitrano.ico"
    VERBATIM)
  add_custom_target(vitrano_icon_file DEPENDS ${VITRANO_ICON_FILE})
endif()

function(vitrano_windows_resources target description)
  set(VITRANO_PROGRAM_NAME ${target})
  set(VITRANO_PROGRAM_DESCRIPTION "${description}")
  set(VITRANO_MANIFEST_FILE ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  set(resources ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/Program.manifest ${VITRANO_MANIFEST_FILE} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/Program.rc.in ${resources} @ONLY)
  target_sources(${target} PRIVATE ${resources})
  set_source_files_properties(${resources} PROPERTIES OBJECT_DEPENDS "${VITRANO_ICON_FILE};${VITRANO_MANIFEST_FILE}")
  add_dependencies(${target} vitrano_icon_file)
endfunction()

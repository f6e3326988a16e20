# What a shipped Windows program gets beyond the compiler's defaults: the exploit mitigations
# Windows applies only to programs that declare them, stack protection, and its debug information
# and symbol table in a file of its own beside it, so that the program shipped is small (no symbol
# table either) and a crash report from a shop can still be read against the build it came from.

# Our own static libraries that end up in target, however indirectly.
function(vitrano_own_static_libraries target out)
  set(found)
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    get_target_property(direct ${current} LINK_LIBRARIES)
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    foreach(item IN LISTS direct interface)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      if(NOT TARGET "${item}" OR item IN_LIST found)
        continue()
      endif()
      get_target_property(imported ${item} IMPORTED)
      get_target_property(type ${item} TYPE)
      if(NOT imported AND type MATCHES "^(STATIC|INTERFACE)_LIBRARY$")
        list(APPEND found ${item})
        list(APPEND pending ${item})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(vitrano_harden_windows_program target)
  # Address space layout randomisation with 64-bit entropy, no execution from data pages, and no
  # compatibility paths for Remote Desktop sessions (the agent runs in each user's session).
  target_link_options(${target} PRIVATE -Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va
                                        -Wl,--tsaware)

  # Stack protection for all of our code in the program. A library compiled with it needs libssp
  # wherever it is linked (tests too): the option at link time makes the driver add it.
  vitrano_own_static_libraries(${target} libraries)
  target_compile_options(${target} PRIVATE -fstack-protector-strong)
  target_link_options(${target} PRIVATE -fstack-protector-strong)
  foreach(library IN LISTS libraries)
    get_target_property(type ${library} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      target_compile_options(${library} PRIVATE -fstack-protector-strong)
      target_link_options(${library} INTERFACE -fstack-protector-strong)
    endif()
  endforeach()

  # <program>.debug beside the program, with the symbol table; the program keeps only a link to it
  # (name and checksum), as debuggers look for it.
  set(program $<TARGET_FILE_NAME:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${program} ${program}.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${program}.debug ${program}
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "Moving the debug information of ${target} into ${target}.exe.debug"
    VERBATIM)

  # Signed last, once nothing changes the program any more.
  if(VITRANO_SIGN_PKCS12)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${PROJECT_SOURCE_DIR}/tools/sign-windows.sh ${VITRANO_SIGN_PKCS12} ${VITRANO_SIGN_PASSWORD_FILE}
              "${VITRANO_SIGN_TIMESTAMP_URL}" $<TARGET_FILE:${target}>
      COMMENT "Signing ${target}"
      VERBATIM)
  endif()
endfunction()

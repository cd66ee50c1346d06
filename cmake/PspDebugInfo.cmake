# psp_split_debug_info(TARGET): in a mingw-w64 build, the program that
# installers get is stripped once linked, and its debug information goes to
# a file beside it in the build (PROGRAM.exe.debug), which gdb finds through
# the link it leaves in the program. Elsewhere it does nothing.
function(psp_split_debug_info target)
  if(NOT MINGW)
    return()
  endif()
  set(file $<TARGET_FILE:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${file} ${file}.debug
    COMMAND ${CMAKE_STRIP} --strip-debug --strip-unneeded ${file}
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${file}.debug ${file}
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()

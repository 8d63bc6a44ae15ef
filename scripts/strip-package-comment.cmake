# Run by CPack once the files are staged: drops the compiler's notes from the
# program, as Debian's own strip does, so that lintian finds no unneeded section.
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/foliator")
foreach(program ${programs})
  execute_process(COMMAND objcopy --remove-section=.comment ${program} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

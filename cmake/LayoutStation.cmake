# cmake -DSRC=<dir> -DDEST=<dir> [-DKEEP_ALL=ON] -P LayoutStation.cmake
# Copies SRC into DEST. Files the station writes itself (settings, configurations, the
# machine's state) are copied only when absent; everything else is refreshed.
if(NOT EXISTS "${SRC}")
  return()
endif()
file(GLOB_RECURSE files RELATIVE "${SRC}" "${SRC}/*")
foreach(rel IN LISTS files)
  # Build inputs of the kit (its generator) are not station content.
  if(rel MATCHES "^generator/" OR rel MATCHES "(^|/)CMakeLists\\.txt$" OR rel MATCHES "(^|/)README\\.md$")
    continue()
  endif()
  set(keep OFF)
  if(KEEP_ALL OR rel MATCHES "^(System\\.ini|Setting\\.set|FlashSet\\.ini|Config/.*)$")
    set(keep ON)
  endif()
  if(keep AND EXISTS "${DEST}/${rel}")
    continue()
  endif()
  get_filename_component(dir "${DEST}/${rel}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  file(COPY_FILE "${SRC}/${rel}" "${DEST}/${rel}" ONLY_IF_DIFFERENT)
endforeach()

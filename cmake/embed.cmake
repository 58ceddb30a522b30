# zolva_embed(<target> BASE <dir> FILES <f>... [EXTRA <name> <path>...]): a static
# library that carries the files' bytes, found at run time by their paths relative
# to BASE (rt::resource); EXTRA files (generated ones) go by the names given.
set(ZOLVA_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_files.cmake)
function(zolva_embed target)
  cmake_parse_arguments(E "" "BASE" "FILES;EXTRA" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_data.cpp)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_files.txt)
  set(rel_list "")
  foreach(f ${E_FILES})
    file(RELATIVE_PATH rel ${E_BASE} ${f})
    list(APPEND rel_list ${rel})
  endforeach()
  set(deps ${E_FILES})
  list(LENGTH E_EXTRA n_extra)
  if(n_extra GREATER 0)
    math(EXPR last "${n_extra} - 1")
    foreach(i RANGE 0 ${last} 2)
      math(EXPR j "${i} + 1")
      list(GET E_EXTRA ${i} name)
      list(GET E_EXTRA ${j} path)
      list(APPEND rel_list "${name}=${path}")
      list(APPEND deps ${path})
    endforeach()
  endif()
  file(WRITE ${list_file}.in "${rel_list}")
  configure_file(${list_file}.in ${list_file} COPYONLY)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DBASE=${E_BASE} -DLIST=${list_file} -DOUT=${out} -P ${ZOLVA_EMBED_SCRIPT}
    DEPENDS ${deps} ${ZOLVA_EMBED_SCRIPT} ${list_file}
    COMMENT "Embedding ${target}")
  add_library(${target} STATIC ${out})
endfunction()

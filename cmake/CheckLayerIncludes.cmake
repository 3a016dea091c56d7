# Checks that every source and header of each layer includes only headers of
# its own layer and the layers below it. The compiler already refuses such
# an include in anything a layer compiles; this also catches a header that
# none of its layer's own sources include.
#
#   cmake -DSOURCE_DIR=<src> -DLAYERS_DIR=<build>/layers -P CheckLayerIncludes.cmake
#
# <build>/layers/<layer> holds one entry per layer that <layer> may see
# (src/CMakeLists.txt makes them).
cmake_minimum_required(VERSION 3.25)

file(GLOB layers RELATIVE ${LAYERS_DIR} ${LAYERS_DIR}/*)
set(faults 0)
foreach(layer IN LISTS layers)
  file(GLOB visible RELATIVE ${LAYERS_DIR}/${layer} ${LAYERS_DIR}/${layer}/*)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp ${SOURCE_DIR}/${layer}/*.in)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^/\"]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^/\"]+)/.*" "\\1" named "${line}")
      if(named IN_LIST layers AND NOT named IN_LIST visible)
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
        message(SEND_ERROR "${shown}: layer ${layer} includes a header of ${named}, which is not below it: ${line}")
        math(EXPR faults "${faults} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
list(LENGTH layers count)
if(count EQUAL 0)
  message(FATAL_ERROR "no layers under ${LAYERS_DIR}")
endif()
if(faults EQUAL 0)
  message(STATUS "${count} layers, every include within its layer or below")
endif()

# cmake -DLINES=lines.json -DOUT=<dir> -DESPEAK=<espeak-ng> -DSOX=<sox> -P generate_lines.cmake
#
# Speaks every line in Persian and writes <OUT>/<name>.raw: 48 kHz, mono, signed 16-bit little-endian,
# the voice service's own format, so a bot plays it into its microphone as it is.
cmake_minimum_required(VERSION 3.25)

file(READ ${LINES} spec)
file(MAKE_DIRECTORY ${OUT})
string(JSON count LENGTH "${spec}" lines)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name MEMBER "${spec}" lines ${i})
  string(JSON text GET "${spec}" lines ${name})
  set(wav ${OUT}/${name}.wav)
  execute_process(COMMAND ${ESPEAK} -v fa -s 150 -w ${wav} "${text}" RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "espeak-ng failed on ${name}: ${err}")
  endif()
  execute_process(COMMAND ${SOX} ${wav} -r 48000 -c 1 -b 16 -e signed-integer -L -t raw ${OUT}/${name}.raw
                          pad 0.1 0.2 gain -n -3
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "sox failed on ${name}: ${err}")
  endif()
  file(REMOVE ${wav})
endforeach()
file(WRITE ${OUT}/lines.stamp "${count}\n")

# The C++ of mumble-server's Ice interface, generated at build time from the installed Murmur.ice
# (C++11 mapping: shared pointers, std::function callbacks, values moved, no reference-counted handles).
find_program(SLICE2CPP slice2cpp REQUIRED)
find_library(ICE_CPP11_LIBRARY NAMES Ice++11 REQUIRED)
set(MURMUR_ICE_FILE /usr/share/slice/Murmur.ice CACHE FILEPATH "mumble-server's Ice interface")
set(ICE_SLICE_DIR /usr/share/ice/slice CACHE PATH "Ice's own slice files")
set(murmur_out ${CMAKE_CURRENT_BINARY_DIR}/murmur_ice/voice_gate)
add_custom_command(
  OUTPUT ${murmur_out}/Murmur.cpp ${murmur_out}/Murmur.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${murmur_out}
  COMMAND ${SLICE2CPP} -I${ICE_SLICE_DIR} --include-dir voice_gate --output-dir ${murmur_out} ${MURMUR_ICE_FILE}
  DEPENDS ${MURMUR_ICE_FILE}
  COMMENT "slice2cpp Murmur.ice")
add_library(mafia_murmur_ice STATIC ${murmur_out}/Murmur.cpp)
target_include_directories(mafia_murmur_ice SYSTEM PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/murmur_ice)
target_compile_definitions(mafia_murmur_ice PUBLIC ICE_CPP11_MAPPING)
target_compile_options(mafia_murmur_ice PRIVATE -w)
target_link_libraries(mafia_murmur_ice PUBLIC ${ICE_CPP11_LIBRARY} Threads::Threads)

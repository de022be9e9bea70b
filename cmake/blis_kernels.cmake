# The numbers by which this BLIS names two of its kernel sets (BLIS_ARCH_TYPE
# takes a number, and the numbers belong to the BLIS version): a probe built
# against the library asks it, for every number, which set that number
# starts. Sets lumband_blis_skx_id and lumband_blis_zen3_id, or leaves them
# empty when the probe cannot tell (then the program never chooses).
# The answer is kept in the cache, for the library it was asked of.
function(lumband_find_blis_kernels blis_library)
  if(DEFINED CACHE{lumband_blis_probed} AND lumband_blis_probed STREQUAL blis_library)
    return()
  endif()
  set(lumband_blis_probed ${blis_library} CACHE INTERNAL "")
  set(lumband_blis_skx_id "" CACHE INTERNAL "")
  set(lumband_blis_zen3_id "" CACHE INTERNAL "")
  if(NOT EXISTS ${blis_library})
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/blis-kernels-probe)
  file(WRITE ${dir}/probe.cpp [=[
#include <cstdio>
extern "C" void bli_init(void);
extern "C" int bli_arch_query_id(void);
extern "C" const char* bli_arch_string(int id);
int main() {
  bli_init();
  std::puts(bli_arch_string(bli_arch_query_id()));
  return 0;
}
]=])
  try_compile(built ${dir}/build ${dir}/probe.cpp LINK_LIBRARIES ${blis_library}
    COPY_FILE ${dir}/probe OUTPUT_VARIABLE log)
  if(NOT built)
    return()
  endif()
  foreach(id RANGE 0 63)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env BLIS_ARCH_TYPE=${id} ${dir}/probe
      RESULT_VARIABLE status OUTPUT_VARIABLE name ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(status EQUAL 0 AND name STREQUAL "skx")
      set(skx ${id})
    elseif(status EQUAL 0 AND name STREQUAL "zen3")
      set(zen3 ${id})
    endif()
  endforeach()
  if(DEFINED skx AND DEFINED zen3)
    set(lumband_blis_skx_id ${skx} CACHE INTERNAL "")
    set(lumband_blis_zen3_id ${zen3} CACHE INTERNAL "")
    message(STATUS "BLIS kernel sets: skx ${skx}, zen3 ${zen3}")
  endif()
endfunction()

# The console model's calls that write strings and read or write rectangles,
# counted in the test and fuzz programs alone, so that they can hold the
# window kit to its "whole strings and whole rectangles" drawing rules while
# the program itself keeps no count: the linker's --wrap sends every call of
# them in such a program, from whichever library makes it, to a wrapper in
# tests/support/console_calls.cpp that counts it and makes the console's own
# call. GNU ld (ELF, and PE for the MinGW build) and lld both take --wrap.
#
# cw_count_console_calls(<library>): every program that links <library> gets
# the wrappers, the wraps and the include path of support/console_calls.h.

include_guard(GLOBAL)

# The calls' linker names, as GCC and clang mangle them on every system built
# here (the Itanium C++ ABI, MinGW's included). A span's extent is
# std::dynamic_extent, the largest size_t: unsigned long (m) on 64-bit
# Linux, unsigned long long (y) on 64-bit Windows. A name that is wrong here
# fails the link (the wrapper's __real_ call then names nothing), never the
# counts.
if(WIN32)
  set(cw_extent "Ly18446744073709551615E")
else()
  set(cw_extent "Lm18446744073709551615E")
endif()
set(cw_console_calls
  CW_CALL_PUTS=_ZN8platform7conPutsEPKc
  CW_CALL_PUTS_LITERAL=_ZN8platform14conPutsLiteralEPKc
  CW_CALL_PRINTF=_ZN8platform9conPrintfEPKcz
  CW_CALL_GET_TEXT=_ZN8platform10conGetTextEiiiiSt4spanIh${cw_extent}E
  CW_CALL_PUT_TEXT=_ZN8platform10conPutTextEiiiiSt4spanIKh${cw_extent}E)

add_library(cw_console_calls OBJECT ${PROJECT_SOURCE_DIR}/tests/support/console_calls.cpp)
target_include_directories(cw_console_calls PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(cw_console_calls PRIVATE cw_platform)
foreach(entry IN LISTS cw_console_calls)
  string(REPLACE "=" ";" pair ${entry})
  list(GET pair 0 macro)
  list(GET pair 1 name)
  target_compile_definitions(cw_console_calls PRIVATE ${macro}="${name}")
  set_property(TARGET cw_console_calls APPEND PROPERTY CW_WRAPS "-Wl,--wrap=${name}")
endforeach()

# The wrappers' object goes into each program itself, not into the library's
# archive: a call the linker meets in a library after that archive (the
# window kit's, say) would find no wrapper there.
function(cw_count_console_calls library)
  get_property(wraps TARGET cw_console_calls PROPERTY CW_WRAPS)
  target_link_libraries(${library} INTERFACE $<TARGET_OBJECTS:cw_console_calls>)
  target_link_options(${library} INTERFACE ${wraps})
  target_include_directories(${library} PUBLIC ${PROJECT_SOURCE_DIR}/tests)
endfunction()

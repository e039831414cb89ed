# Sanitizer and fuzzing builds (clang only). Each flag goes on every target of the build, so
# the libraries under test are instrumented the same way as the tests and fuzz targets.
option(VELKIN_SANITIZE "Build with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer" OFF)
option(VELKIN_FUZZ "Build the libFuzzer targets under tests/fuzz (turns the sanitizers on)" OFF)

if(VELKIN_SANITIZE OR VELKIN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELKIN_SANITIZE and VELKIN_FUZZ need clang (-DCMAKE_CXX_COMPILER=clang++-14)")
  endif()
  set(VELKIN_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                             -fno-omit-frame-pointer)
  add_compile_options(${VELKIN_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
  if(VELKIN_FUZZ)
    # Coverage feedback everywhere; only the fuzz targets link libFuzzer's main().
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()

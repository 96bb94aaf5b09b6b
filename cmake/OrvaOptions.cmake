# Warnings, warnings-as-errors and sanitizer builds for every target of the project.

option(ORVA_WERROR "Treat compiler warnings as errors" OFF)
option(ORVA_ASAN "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ORVA_TSAN "Build with ThreadSanitizer" OFF)
option(ORVA_FUZZ "Build the libFuzzer targets in fuzz/ as well (clang only; implies ORVA_ASAN)" OFF)

if(ORVA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "ORVA_FUZZ needs clang (libFuzzer): configure with CMAKE_CXX_COMPILER=clang++")
    endif()
    # The fuzz targets run under AddressSanitizer, and the same build serves the whole suite.
    set(ORVA_ASAN ON)
endif()
if(ORVA_ASAN AND ORVA_TSAN)
    message(FATAL_ERROR "ORVA_ASAN (or ORVA_FUZZ) and ORVA_TSAN cannot be combined")
endif()

add_compile_options(-Wall -Wextra)
if(ORVA_WERROR)
    add_compile_options(-Werror)
endif()

# Any report ends the program with an error, so that a test or a fuzz run fails on it.
if(ORVA_ASAN)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
endif()
if(ORVA_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
if(ORVA_FUZZ)
    # Everything is instrumented for coverage; only the fuzz targets link the fuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Qt's deprecated APIs (the SAX classes among them) must not creep in.
add_compile_definitions(QT_DEPRECATED_WARNINGS QT_DISABLE_DEPRECATED_BEFORE=0x050F00)

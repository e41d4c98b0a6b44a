# Helpers shared by every CMakeLists.txt of the project.

option(TOLVANRIX_WERROR "Treat compiler warnings as errors (CI builds with it)" OFF)
option(TOLVANRIX_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(TOLVANRIX_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz targets (tests/fuzz) need clang's libFuzzer. Everything is built
# with coverage instrumentation and the sanitizers, so that a fuzzer sees into
# the layers and the module it drives; only the fuzz targets link libFuzzer.
option(TOLVANRIX_FUZZ "Build the libFuzzer targets (needs CMAKE_CXX_COMPILER=clang++)" OFF)
if(TOLVANRIX_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "TOLVANRIX_FUZZ needs clang's libFuzzer, but the C++ compiler is "
                            "${CMAKE_CXX_COMPILER_ID} (${CMAKE_CXX_COMPILER}); configure a fresh "
                            "build directory with -DCMAKE_CXX_COMPILER=clang++")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# Every target of ours builds with these warnings.
function(tolvanrix_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(TOLVANRIX_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# A static library of ours: its public headers in <dir>/include, everything
# else private to it.
#   tolvanrix_library(name SOURCES ... [PUBLIC_LINK ...] [PRIVATE_LINK ...])
function(tolvanrix_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;PUBLIC_LINK;PRIVATE_LINK")
    add_library(${name} STATIC ${arg_SOURCES})
    target_include_directories(${name}
        PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
        PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${arg_PUBLIC_LINK} PRIVATE ${arg_PRIVATE_LINK})
    tolvanrix_warnings(${name})
endfunction()

# Copies the panel file beside `target`, as the program has it beside itself.
function(tolvanrix_panel_file_beside target)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/resources/Tolvanrix.uir
                $<TARGET_FILE_DIR:${target}>/Tolvanrix.uir)
endfunction()

# Gives each named test the ctest label of its tier: unit, pty, program, e2e
# or install.
#   tolvanrix_label(unit test_a test_b)
function(tolvanrix_label label)
    set_property(TEST ${ARGN} APPEND PROPERTY LABELS ${label})
endfunction()

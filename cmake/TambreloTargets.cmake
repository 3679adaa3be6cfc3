# Shared build settings and the one JUCE library every target links.
#
# JUCE's module code compiles once per build, into tambrelo_juce, and every binary (the
# plug-in, the host stand-in, the tests, the fuzz targets, the benchmarks) links that one
# copy. Our own static libraries link it too, so it comes after them on every link line.
#   without the plug-in  core, audio_basics, audio_formats, dsp: the engine stays headless
#   with the plug-in     every module the plug-in needs
#   with the VST3 test   VST3 hosting as well, which makes juce_audio_processors several
#                        times dearer to compile; the plug-in's wrapper then takes the VST3
#                        SDK's code from here

# One set of JUCE options for every JUCE compile, so that all binaries agree on
# JUCE's class layouts.
add_library(tambrelo_juce_config INTERFACE)
target_compile_definitions(tambrelo_juce_config INTERFACE
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# JUCE's URL class runs on libcurl on Linux (the remote generation client); every binary
# with juce_core links it.
find_package(CURL REQUIRED)
target_link_libraries(tambrelo_juce_config INTERFACE CURL::libcurl)

# Warnings for our own code only; JUCE's sources are compiled with their defaults.
add_library(tambrelo_warnings INTERFACE)
target_compile_options(tambrelo_warnings INTERFACE
    -Wall -Wextra -Wshadow=local -Wno-unused-parameter -Wno-missing-field-initializers)

add_library(tambrelo_juce STATIC)
target_link_libraries(tambrelo_juce
    PRIVATE juce::juce_core juce::juce_audio_basics juce::juce_audio_formats juce::juce_dsp
    PUBLIC tambrelo_juce_config)
if(TAMBRELO_BUILD_PLUGIN)
    target_link_libraries(tambrelo_juce
        PRIVATE juce::juce_audio_processors juce::juce_audio_utils
                juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    if(TAMBRELO_BUILD_TESTS AND TAMBRELO_BUILD_VST3_TEST)
        target_compile_definitions(tambrelo_juce PRIVATE JUCE_PLUGINHOST_VST3=1)
    endif()
endif()
# TAMBRELO_JUCE_FLAGS: compile flags for JUCE's module code only (the test builds take -O1,
# which takes a third off compiling it instrumented).
separate_arguments(juce_flags UNIX_COMMAND "${TAMBRELO_JUCE_FLAGS}")
target_compile_options(tambrelo_juce PRIVATE ${juce_flags})
# Hidden like the plug-in's own code, so that the bundle exports no JUCE symbols.
set_target_properties(tambrelo_juce PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN TRUE)
# Export the modules' include paths and definitions without their sources.
target_compile_definitions(tambrelo_juce
    INTERFACE $<TARGET_PROPERTY:tambrelo_juce,COMPILE_DEFINITIONS>)
target_include_directories(tambrelo_juce
    INTERFACE $<TARGET_PROPERTY:tambrelo_juce,INCLUDE_DIRECTORIES>)
# The former name of the headless library; programs that still link it get the same copy.
add_library(tambrelo_juce_headless ALIAS tambrelo_juce)

# Our own sources compile in batches (a unity build), which saves parsing the same
# headers and instantiating the same templates in every file. A batch holds files of one
# folder only, at most TAMBRELO_UNITY_BATCH_SIZE of them, so that a new file moves only
# its own folder's batches. Files of one folder must be able to sit next to each other:
# no two of them may define the same name in an anonymous namespace.
option(TAMBRELO_UNITY_BUILD "Compile our own sources in batches (unity build)" ON)
set(TAMBRELO_UNITY_BATCH_SIZE 16 CACHE STRING "Most files in one batch of the unity build")

# tambrelo_unity(TARGET...): batches the target's own sources; sources that JUCE's
# modules bring in compile on their own.
function(tambrelo_unity)
    if(NOT TAMBRELO_UNITY_BUILD)
        return()
    endif()
    foreach(target IN LISTS ARGN)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
        # GCC takes a batched file for a header and would warn of every test fixture in
        # an anonymous namespace.
        target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
        get_target_property(target_dir ${target} SOURCE_DIR)
        get_target_property(sources ${target} SOURCES)
        set(folders)
        foreach(source IN LISTS sources)
            if(NOT source MATCHES "\\.cpp$")
                continue()
            endif()
            get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${target_dir}")
            get_filename_component(folder "${path}" DIRECTORY)
            file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${folder}")
            string(MAKE_C_IDENTIFIER "${folder}" key)
            list(APPEND files_${key} "${path}")
            list(APPEND folders ${key})
        endforeach()
        list(REMOVE_DUPLICATES folders)
        foreach(key IN LISTS folders)
            list(SORT files_${key})
            list(LENGTH files_${key} count)
            math(EXPR batches "(${count} + ${TAMBRELO_UNITY_BATCH_SIZE} - 1) / ${TAMBRELO_UNITY_BATCH_SIZE}")
            set(index 0)
            foreach(path IN LISTS files_${key})
                # Spread the folder's files evenly over its batches.
                math(EXPR batch "${index} * ${batches} / ${count}")
                set_source_files_properties(${path} TARGET_DIRECTORY ${target}
                    PROPERTIES UNITY_GROUP "${key}_${batch}")
                math(EXPR index "${index} + 1")
            endforeach()
            unset(files_${key})
        endforeach()
    endforeach()
endfunction()

# tambrelo_test_binary(TARGET): a test program. Its own sources take TAMBRELO_TEST_FLAGS.
# It links as a position-dependent executable (its code may still be position-independent):
# a position-independent one starts by relocating its data, over a million addresses in a
# sanitizer build, and ctest starts every program once for each of its tests.
function(tambrelo_test_binary target)
    separate_arguments(flags UNIX_COMMAND "${TAMBRELO_TEST_FLAGS}")
    target_compile_options(${target} PRIVATE ${flags})
    target_link_options(${target} PRIVATE -no-pie)
endfunction()

# tambrelo_glob_sources(OUT [DIR...] [TREES DIR...]): the .cpp files of each DIR, and of
# each TREES folder with every folder below it, picked up by name so that new files and
# folders need no list edits.
function(tambrelo_glob_sources out_var)
    cmake_parse_arguments(arg "" "" "TREES" ${ARGN})
    set(result)
    foreach(dir IN LISTS arg_UNPARSED_ARGUMENTS)
        file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp")
        list(APPEND result ${found})
    endforeach()
    foreach(dir IN LISTS arg_TREES)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp")
        list(APPEND result ${found})
    endforeach()
    list(REMOVE_DUPLICATES result)
    list(SORT result)
    set(${out_var} ${result} PARENT_SCOPE)
endfunction()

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
    JUCE_USE_CURL=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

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

# Shared build settings and the JUCE libraries the project's targets link.
#
# JUCE modules are compiled into exactly one library per binary:
#   tambrelo_juce_headless  core, audio_basics, audio_formats, dsp (engine tests, tools)
#   TambreloLive            the plug-in's shared code with every module it needs
# Our own static libraries (engine, plugin_core) only see JUCE's headers, so they can
# be linked into either without compiling JUCE twice into one binary.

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

add_library(tambrelo_juce_headless STATIC)
target_link_libraries(tambrelo_juce_headless
    PRIVATE juce::juce_core juce::juce_audio_basics juce::juce_audio_formats juce::juce_dsp
    PUBLIC tambrelo_juce_config)
# Export the modules' include paths and definitions without their sources.
target_compile_definitions(tambrelo_juce_headless
    INTERFACE $<TARGET_PROPERTY:tambrelo_juce_headless,COMPILE_DEFINITIONS>)
target_include_directories(tambrelo_juce_headless
    INTERFACE $<TARGET_PROPERTY:tambrelo_juce_headless,INCLUDE_DIRECTORIES>)

# JUCE headers (no module code) for our static libraries.
add_library(tambrelo_juce_headers INTERFACE)
target_compile_definitions(tambrelo_juce_headers
    INTERFACE $<TARGET_PROPERTY:tambrelo_juce_headless,COMPILE_DEFINITIONS>)
target_include_directories(tambrelo_juce_headers
    INTERFACE $<TARGET_PROPERTY:tambrelo_juce_headless,INCLUDE_DIRECTORIES>)

# Sources of a folder, picked up by name so that new files need no list edits.
function(tambrelo_glob_sources out_var)
    set(result)
    foreach(dir IN LISTS ARGN)
        file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp")
        list(APPEND result ${found})
    endforeach()
    list(SORT result)
    set(${out_var} ${result} PARENT_SCOPE)
endfunction()

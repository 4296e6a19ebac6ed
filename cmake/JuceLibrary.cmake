# JUCE's modules, compiled once into one static library that the plug-in, the fixtures,
# the tests and the benchmarks all link. Everything linking it sees the same JUCE_* settings.

add_library(vantrel_juce STATIC)

target_link_libraries(vantrel_juce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_gui_extra
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        juce::pkgconfig_JUCE_BROWSER_LINUX_DEPS)

# JUCE's module targets carry their sources to every target that links them, and every plug-in
# target links the wrapper module and so all the modules below it. Their sources move into this
# library alone; the module targets keep passing on their headers and settings.
set(vantrel_juce_modules
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors juce_audio_utils juce_dsp)

foreach(module IN LISTS vantrel_juce_modules)
    get_target_property(module_sources ${module} INTERFACE_SOURCES)
    if(module_sources)
        target_sources(vantrel_juce PRIVATE ${module_sources})
    endif()
    set_target_properties(${module} PROPERTIES INTERFACE_SOURCES "")
endforeach()

# In a plug-in, JUCE's browser starts its WebKit process through a small helper program that it
# carries inside the library (a host process must not be forked without an exec); a standalone
# program starts a copy of itself instead.
juce_link_with_embedded_linux_subprocess(vantrel_juce)

target_compile_definitions(vantrel_juce
    PUBLIC
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_VST=0
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_LV2=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_WEB_BROWSER=1
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_JACK=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
        JUCE_MODAL_LOOPS_PERMITTED=1
    INTERFACE
        $<TARGET_PROPERTY:vantrel_juce,COMPILE_DEFINITIONS>)

# The module sources live in this library; its users need only the headers.
target_include_directories(vantrel_juce
    PUBLIC
        ${JUCE_MODULES_DIR}
        ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK)

set_target_properties(vantrel_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# Keep compiler noise from JUCE's own sources out of the build log.
target_compile_options(vantrel_juce PRIVATE -w)

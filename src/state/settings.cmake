# The settings record with its table, the settings file and the command line (included by the top
# CMakeLists.txt beside the save-state libraries of this folder).
add_library(yub_settings STATIC
    ${CMAKE_CURRENT_LIST_DIR}/settingscmdline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settingsfile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settingstable.cpp
)
target_include_directories(yub_settings PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(yub_settings PUBLIC yub_driver yub_cart yub_video PRIVATE yub_warnings)
if(YUB_FUZZ)
    # Coverage for the fuzzer inside the reader, not only in the fuzz target's own file.
    target_compile_options(yub_settings PRIVATE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
endif()

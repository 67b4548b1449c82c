# corvane_embed_assets(<target> FUNCTION <name> FILES <file>... [DEPENDS <dep>...])
#
# Stores the files inside <target>: each one Brotli stream (quality 11), served by the
# shell under its file name with its MIME type. Generates <name>.cpp and <name>.h, the
# header declaring `corvane::AssetTable corvane::<name>()`, and adds them to <target>
# (the header is found as "<name>.h").
#
# Relative FILES are taken from the current source folder. A file made at build time
# (for instance into the build folder by a script) is listed by its full path; when the
# command that makes it lives in another folder, name its target in DEPENDS.
function(corvane_embed_assets target)
  cmake_parse_arguments(ARG "" "FUNCTION" "FILES;DEPENDS" ${ARGN})
  if(NOT ARG_FUNCTION OR NOT ARG_FILES)
    message(FATAL_ERROR "corvane_embed_assets: FUNCTION and FILES are required")
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/embedded/${target})
  set(cpp ${dir}/${ARG_FUNCTION}.cpp)
  set(header ${dir}/${ARG_FUNCTION}.h)
  set(files)
  foreach(f IN LISTS ARG_FILES)
    get_filename_component(abs ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND files ${abs})
  endforeach()
  add_custom_command(
    OUTPUT ${cpp} ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND corvane_embed_assets ${ARG_FUNCTION} ${cpp} ${header} ${files}
    DEPENDS corvane_embed_assets ${files} ${ARG_DEPENDS}
    COMMENT "Embedding page files for ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${cpp} ${header})
  target_include_directories(${target} PRIVATE ${dir})
  target_link_libraries(${target} PRIVATE corvane_shell_api)
endfunction()

# Programs keep their Windows file names ("Morv.exe", "Status.exe", ...), so
# every program target sets OUTPUT_NAME explicitly and lands in one folder of
# the build tree, which then mirrors the install folder.
set(TESSALY_RUNTIME_DIR "${CMAKE_BINARY_DIR}/suite")

# The tags of the channel programs to build. Every fact about a channel is in
# its profile (channels/all_channels.h); a unit test checks that this
# list names the same channels in the same order.
set(TESSALY_CHANNELS Morv Hesk Pell Tobu Yorn Quil)

# The version the Windows programs carry in their version resource.
set(TESSALY_VERSION 1.0.0)

# Everything an install puts into its folder, and nothing else (no tests):
# what install.sh builds.
add_custom_target(tessaly_suite)

function(tessaly_program target file_name)
  add_dependencies(tessaly_suite ${target})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME "${file_name}"
    SUFFIX ""
    RUNTIME_OUTPUT_DIRECTORY "${TESSALY_RUNTIME_DIR}")
  install(TARGETS ${target} RUNTIME DESTINATION "${TESSALY_INSTALL_DIR}")
  if(WIN32)
    string(REGEX REPLACE "\\.exe$" "" program "${file_name}")
    tessaly_windows_resources(${target} ${program})
  endif()
endfunction()

set(TESSALY_MANIFEST "${CMAKE_CURRENT_LIST_DIR}/windows/program.manifest")
set(TESSALY_RC_TEMPLATES "${CMAKE_CURRENT_LIST_DIR}/windows")

# The resources of the Windows program `program`: the manifest, the version,
# and its icon, made at build time from icons/<program>.svg.
function(tessaly_windows_resources target program)
  find_program(TESSALY_RSVG_CONVERT rsvg-convert REQUIRED)
  find_program(TESSALY_ICOTOOL icotool REQUIRED)
  set(dir "${CMAKE_BINARY_DIR}/resources")
  set(svg "${PROJECT_SOURCE_DIR}/icons/${program}.svg")
  set(RC_ICON "${dir}/${program}.ico")
  set(render)
  set(pngs)
  foreach(size 16 20 24 32 40 48 64)
    list(APPEND render COMMAND "${TESSALY_RSVG_CONVERT}" -w ${size} -h ${size}
      -o "${dir}/${program}-${size}.png" "${svg}")
    list(APPEND pngs "${dir}/${program}-${size}.png")
  endforeach()
  # The large size stays PNG inside the icon, as Windows expects it.
  add_custom_command(OUTPUT "${RC_ICON}"
    ${render}
    COMMAND "${TESSALY_RSVG_CONVERT}" -w 256 -h 256 -o "${dir}/${program}-256.png" "${svg}"
    COMMAND "${TESSALY_ICOTOOL}" -c -o "${RC_ICON}" ${pngs} "--raw=${dir}/${program}-256.png"
    DEPENDS "${svg}"
    COMMENT "Icon of ${program}.exe"
    VERBATIM)
  set(RC_PROGRAM "${program}")
  string(REPLACE "." "," RC_VERSION_COMMAS "${TESSALY_VERSION}.0")
  configure_file("${TESSALY_RC_TEMPLATES}/program.rc.in" "${dir}/${program}.rc" @ONLY)
  set_source_files_properties("${dir}/${program}.rc" PROPERTIES
    OBJECT_DEPENDS "${RC_ICON};${TESSALY_MANIFEST}")
  target_sources(${target} PRIVATE "${dir}/${program}.rc")
endfunction()

# The manifest alone, for the test programs that open windows.
function(tessaly_windows_manifest target)
  set(rc "${CMAKE_BINARY_DIR}/resources/manifest.rc")
  configure_file("${TESSALY_RC_TEMPLATES}/manifest.rc.in" "${rc}" @ONLY)
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${TESSALY_MANIFEST}")
  target_sources(${target} PRIVATE "${rc}")
endfunction()

# Programs keep their Windows file names ("Morv.exe", "Status.exe", ...), so
# every program target sets OUTPUT_NAME explicitly and lands in one folder of
# the build tree, which then mirrors the install folder.
set(TESSALY_RUNTIME_DIR "${CMAKE_BINARY_DIR}/suite")

# The tags of the channel programs to build. Every fact about a channel is in
# its profile (grabber/profiles/all_profiles.h); a unit test checks that this
# list names the same channels in the same order.
set(TESSALY_CHANNELS Morv Hesk Pell Tobu Yorn Quil)

function(tessaly_program target file_name)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME "${file_name}"
    SUFFIX ""
    RUNTIME_OUTPUT_DIRECTORY "${TESSALY_RUNTIME_DIR}")
  install(TARGETS ${target} RUNTIME DESTINATION "${TESSALY_INSTALL_DIR}")
endfunction()

# Programs keep their Windows file names ("Morv.exe", "Status.exe", ...), so
# every program target sets OUTPUT_NAME explicitly and lands in one folder of
# the build tree, which then mirrors the install folder.
set(TESSALY_RUNTIME_DIR "${CMAKE_BINARY_DIR}/suite")

function(tessaly_program target file_name)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME "${file_name}"
    SUFFIX ""
    RUNTIME_OUTPUT_DIRECTORY "${TESSALY_RUNTIME_DIR}")
  install(TARGETS ${target} RUNTIME DESTINATION "${TESSALY_INSTALL_DIR}")
endfunction()

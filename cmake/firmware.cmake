# The firmware table: its format library, the packing tool, and the build-time
# check that embeds updater/firmware/tarnwick-firmware.syx into tarnwick_firmware_table.

get_filename_component(TARNWICK_FIRMWARE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(TARNWICK_FIRMWARE_DIR "${TARNWICK_FIRMWARE_ROOT}/updater/firmware")
set(TARNWICK_FIRMWARE_TABLE_FILE "${TARNWICK_FIRMWARE_DIR}/tarnwick-firmware.syx")

# Framing, 7-bit packing, the stand-in image and the table builder: plain C++,
# shared by the tools, the tests and the virtual device.
add_library(tarnwick_firmware_format STATIC
  "${TARNWICK_FIRMWARE_DIR}/FirmwareFraming.cpp"
  "${TARNWICK_FIRMWARE_DIR}/SevenBitPacking.cpp"
  "${TARNWICK_FIRMWARE_DIR}/StandInFirmwareImage.cpp"
  "${TARNWICK_FIRMWARE_DIR}/FirmwareTableBuilder.cpp"
  "${TARNWICK_FIRMWARE_DIR}/FirmwareTableReader.cpp"
  "${TARNWICK_FIRMWARE_DIR}/BinaryFile.cpp")
target_include_directories(tarnwick_firmware_format PUBLIC "${TARNWICK_FIRMWARE_ROOT}")
target_compile_features(tarnwick_firmware_format PUBLIC cxx_std_17)
target_link_libraries(tarnwick_firmware_format PRIVATE tarnwick_warnings)

# Regenerates the table file from an image (see updater/firmware/README.md).
add_executable(tarnwick-pack-firmware "${TARNWICK_FIRMWARE_DIR}/pack_firmware.cpp")
target_link_libraries(tarnwick-pack-firmware PRIVATE tarnwick_firmware_format tarnwick_warnings)

# The check runs on every change of the .syx file; a framing fault fails the
# build with the fault's offset, so a broken table never reaches a binary.
add_executable(tarnwick-embed-firmware "${TARNWICK_FIRMWARE_DIR}/embed_firmware.cpp")
target_link_libraries(tarnwick-embed-firmware PRIVATE tarnwick_firmware_format tarnwick_warnings)

set(TARNWICK_EMBEDDED_TABLE_SOURCE "${CMAKE_BINARY_DIR}/generated/firmware/EmbeddedFirmwareTable.cpp")
add_custom_command(
  OUTPUT "${TARNWICK_EMBEDDED_TABLE_SOURCE}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/generated/firmware"
  COMMAND tarnwick-embed-firmware "${TARNWICK_FIRMWARE_TABLE_FILE}" "${TARNWICK_EMBEDDED_TABLE_SOURCE}"
  DEPENDS tarnwick-embed-firmware "${TARNWICK_FIRMWARE_TABLE_FILE}"
  COMMENT "Checking and embedding the firmware table tarnwick-firmware.syx"
  VERBATIM)

add_library(tarnwick_firmware_table STATIC "${TARNWICK_EMBEDDED_TABLE_SOURCE}")
target_include_directories(tarnwick_firmware_table PUBLIC "${TARNWICK_FIRMWARE_ROOT}")
target_link_libraries(tarnwick_firmware_table PRIVATE tarnwick_warnings)

# The device-preset area calls the device preset service and reads preset headers with the preset
# document's own reader.
target_link_libraries(serpiogate_core PUBLIC contract_devicepreset PRIVATE presetdoc)

# The factory-preset area calls the hardware daemon's DSP functions.
target_link_libraries(serpiogate_core PUBLIC contract_hal)

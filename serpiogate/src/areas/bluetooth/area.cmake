# The Bluetooth area calls the Bluetooth manager.
target_link_libraries(serpiogate_core PUBLIC contract_btwarden)

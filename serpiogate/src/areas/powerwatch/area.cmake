# The auto-standby area calls the power manager.
target_link_libraries(serpiogate_core PUBLIC contract_powerwatch)

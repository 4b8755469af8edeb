# The update area calls the software update daemon.
target_link_libraries(serpiogate_core PUBLIC contract_upkeeper)

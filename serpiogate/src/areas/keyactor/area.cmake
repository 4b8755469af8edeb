# The remote-control area calls the remote-control executor.
target_link_libraries(serpiogate_core PUBLIC contract_keyactor)

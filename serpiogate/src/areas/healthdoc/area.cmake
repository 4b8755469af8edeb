# The diagnostics area calls the diagnostics daemon.
target_link_libraries(serpiogate_core PUBLIC contract_healthdoc)

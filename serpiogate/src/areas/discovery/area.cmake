# The discovery area calls the discovery service.
target_link_libraries(serpiogate_core PUBLIC contract_peerscout)

# The NDI area calls the NDI streamer.
target_link_libraries(serpiogate_core PUBLIC contract_ndi)

# The channel-label area calls the labels service.
target_link_libraries(serpiogate_core PUBLIC contract_labelsmith)

# The storage area calls the key/value store.
target_link_libraries(serpiogate_core PUBLIC contract_itemstore)

# The cloud area calls the cloud link.
target_link_libraries(serpiogate_core PUBLIC contract_cloudlink)

# The player area calls the media player daemon.
target_link_libraries(serpiogate_core PUBLIC contract_tuneplay)

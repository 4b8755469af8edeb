# The front-button area calls the button daemon.
target_link_libraries(serpiogate_core PUBLIC contract_button)

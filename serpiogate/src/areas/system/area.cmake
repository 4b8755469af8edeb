# The system area calls the configuration hub's notification service.
target_link_libraries(serpiogate_core PUBLIC contract_notification)

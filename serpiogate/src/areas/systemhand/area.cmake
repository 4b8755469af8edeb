# The SMB share area calls the SMB mount service.
target_link_libraries(serpiogate_core PUBLIC contract_systemhand)

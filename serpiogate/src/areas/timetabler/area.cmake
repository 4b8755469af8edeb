# The scheduler area calls the scheduler of stories and tasks.
target_link_libraries(serpiogate_core PUBLIC contract_timetabler)

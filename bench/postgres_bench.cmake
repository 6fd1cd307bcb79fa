# bank-postgres-bench: the database store against pgbench on a throwaway
# server; it needs the tests' server fixture (and so libpq) and the
# bank-server processes built here, with the real module. Included from the
# top level once the tests have defined the fixture.
if(NOT WIN32 AND TARGET bank_postgres_server AND TARGET bank-server AND TARGET mirt_bank)
  add_executable(bank-postgres-bench ${CMAKE_CURRENT_LIST_DIR}/postgres_bench.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/pgbench_deposits.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/scaling_run.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/pgbouncer_process.cpp
                                     ${CMAKE_SOURCE_DIR}/tests/support/server_process.cpp)
  target_link_libraries(bank-postgres-bench PRIVATE bank_postgres bank_postgres_server bank_ledger)
  target_compile_definitions(bank-postgres-bench PRIVATE
    BANK_SERVER_PATH="$<TARGET_FILE:bank-server>" BANK_MODULE_PATH="$<TARGET_FILE:mirt_bank>")
  add_dependencies(bank-postgres-bench bank-server mirt_bank)
  # The same servers on a busy host: busy loops on every core, beside pgbench.
  add_executable(bank-postgres-busy-bench ${CMAKE_CURRENT_LIST_DIR}/postgres_busy_bench.cpp
                                          ${CMAKE_CURRENT_LIST_DIR}/pgbench_deposits.cpp
                                          ${CMAKE_SOURCE_DIR}/tests/support/busy_loops.cpp
                                          ${CMAKE_SOURCE_DIR}/tests/support/server_process.cpp)
  target_link_libraries(bank-postgres-busy-bench PRIVATE bank_postgres bank_postgres_server
                                                         bank_ledger)
  target_compile_definitions(bank-postgres-busy-bench PRIVATE
    BANK_SERVER_PATH="$<TARGET_FILE:bank-server>" BANK_MODULE_PATH="$<TARGET_FILE:mirt_bank>")
  add_dependencies(bank-postgres-busy-bench bank-server mirt_bank)
endif()
# bank-admin-postgres-bench: bank-admin's import and export on the shared
# bank against psql's \copy, on a throwaway server (POSIX processes, like
# the one above).
if(NOT WIN32 AND TARGET bank_postgres_server AND TARGET bank-admin)
  add_executable(bank-admin-postgres-bench ${CMAKE_CURRENT_LIST_DIR}/admin_postgres_bench.cpp)
  target_link_libraries(bank-admin-postgres-bench PRIVATE bank_postgres_server)
  target_compile_definitions(bank-admin-postgres-bench PRIVATE
    BANK_ADMIN_PATH="$<TARGET_FILE:bank-admin>")
  add_dependencies(bank-admin-postgres-bench bank-admin)
endif()
